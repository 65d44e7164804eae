// The manual's pictures of the program's windows: grab_windows <folder>
// Made at build time on the offscreen platform from the windows as they are built, in a
// base folder of their own (drive D: below <folder>), so the manual never shows a window
// the program does not have. A small database over a few sample pages is built by the
// main window itself, so the search window shows a real store.
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <cstdio>
#include <string>

#include "app/forms/main_form.h"
#include "app/forms/ok_bottom_dlg.h"
#include "app/forms/other_forms.h"
#include "app/settings/program_state.h"
#include "extractor/program/gleaner_form.h"
#include "platform/manifester/program/manifester_window.h"
#include "search/forms/such_form.h"

namespace {

// Sample pages of the picture database: a town's archive, as a user might index one.
struct Page {
  const char* name;
  const char* html;
};
const Page kPages[] = {
    {"Stadtgeschichte.htm",
     "<html><head><title>Stadtgeschichte</title></head><body><h1>Stadtgeschichte</h1>"
     "<p>Die erste Straßenbahn fuhr 1895 vom Bahnhof über die Brücke zum Marktplatz.</p>"
     "<p>Das Rathaus am Markt wurde nach dem großen Brand von 1842 neu gebaut.</p></body></html>"},
    {"Verkehr.html",
     "<html><head><title>Verkehr heute</title></head><body><h1>Verkehr heute</h1>"
     "<p>Drei Linien der Straßenbahn verbinden die Altstadt mit den Vororten.</p>"
     "<p>Fahrpläne gibt es im Kundenzentrum gegenüber dem Rathaus.</p></body></html>"},
    {"Museen.htm",
     "<html><head><title>Museen</title></head><body><h1>Museen der Stadt</h1>"
     "<p>Das Heimatmuseum zeigt Fotos der alten Straßenbahnwagen und Pläne der Gründerzeit.</p>"
     "</body></html>"},
};

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Long enough for the windows' short timers (the search window names the shown document
// 50 ms after it is drawn).
void Settle() {
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
}

bool failed = false;

// A window as the desktop shows it: its caption above, a thin frame around. A grab holds
// only what the window draws itself, and on the white page a white window would not end.
QImage Framed(QWidget& window) {
  const QPixmap content = window.grab();
  QString caption = window.windowTitle();
  // An empty caption shows the program's name.
  if (caption.isEmpty()) caption = QStringLiteral("Quarry-HTML");
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(13);
  font.setBold(true);
  constexpr int kBar = 26;
  QImage picture(content.width() + 2, content.height() + kBar + 2, QImage::Format_RGB32);
  picture.fill(QColor(0x50, 0x58, 0x68));
  QPainter p(&picture);
  p.fillRect(1, 1, content.width(), kBar, QColor(0x3A, 0x44, 0x58));
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(10, 1, content.width() - 20, kBar), Qt::AlignVCenter | Qt::AlignLeft, caption);
  p.drawPixmap(1, kBar + 1, content);
  return picture;
}

void Save(QWidget& window, const QString& file) {
  Settle();
  if (!Framed(window).save(file)) {
    std::fprintf(stderr, "grab_windows: cannot write %s\n", qPrintable(file));
    failed = true;
  }
}

// The build's output is for the build: Qt's remarks about the offscreen platform are none
// of its business, its failures are.
void OnlyQtFailures(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(OnlyQtFailures);
  if (argc != 2) {
    std::fprintf(stderr, "usage: grab_windows <folder>\n");
    return 2;
  }
  const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  const QString drive = out + QStringLiteral("/fenster");
  QDir(drive).removeRecursively();
  const QString base = drive + QStringLiteral("/Quarry-HTML");
  const QString documents = drive + QStringLiteral("/Dokumente");
  if (!QDir().mkpath(base + QStringLiteral("/Datenbank")) || !QDir().mkpath(documents) ||
      !QDir().mkpath(drive + QStringLiteral("/run"))) {
    std::fprintf(stderr, "grab_windows: cannot create %s\n", qPrintable(drive));
    return 1;
  }
  QFile::setPermissions(drive + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Everything the windows read and write stays in the picture drive; nothing of the
  // user's settings or programs is touched.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QUARRY_DRIVES", ("D=" + drive.toStdString()).c_str(), 1);
  setenv("QUARRY_SETTINGS", (drive + QStringLiteral("/registry.ini")).toLocal8Bit().constData(), 1);
  setenv("QUARRY_RUNTIME_DIR", (drive + QStringLiteral("/run")).toLocal8Bit().constData(), 1);
  QByteArray list;
  for (const Page& page : kPages) {
    if (!WriteFile(documents + QLatin1Char('/') + QString::fromUtf8(page.name), page.html)) return 1;
    list += (list.isEmpty() ? QByteArray("D:\\Dokumente\\") : QByteArray("\" ")) + page.name + "\r\n";
  }
  if (!WriteFile(base + QStringLiteral("/Datenbank/Haupt_Dateinamen_Liste_Laufwerk_D.txt"), list) ||
      !WriteFile(base + QStringLiteral("/Datenbank/Handbuch.dat"), "PFAD_UND_ENDUNGEN= D:\\Handbuch *.htm    \r\n") ||
      !QDir::setCurrent(base))
    return 1;

  QApplication application(argc, argv);
  app::ProgramState state;
  // Started without parameters: the base folder is the current folder, D:\Quarry-HTML\.
  app::TMainForm_QY_HTML main(state, {QStringLiteral("QUARRY_HTML")});
  app::TOKBottomDlg dialog(state, &main);
  app::TEinstellform settings(state, &main);
  app::THinweisForm notice(&main);
  search::TSuchForm search(state, &main);
  dialog.SetNotice(&notice);
  main.SetForms(&dialog, &settings, &search);
  main.show();
  main.FormPaint();

  // The new-database dialog as the user fills it; OK builds the database.
  main.ShowNewDatabaseDialog = [&](app::TOKBottomDlg& d) {
    d.SetNameField(u"Stadtarchiv");
    d.SetFolderField(u"D:\\Dokumente");
    d.SetExtensionField(u"*.htm *.html");
    d.show();
    Save(d, out + QStringLiteral("/fenster_neue_datenbank.png"));
    d.hide();
    state.BuildMasterList = false;  // the list of drive D: is there
    return true;
  };
  main.NeuErstellenBtnClick();
  Save(main, out + QStringLiteral("/fenster_hauptfenster.png"));

  // The search window as "Suchen" opens it, the database's pages shown with "HTML - Liste".
  main.ShowSearchWindow = [&](search::TSuchForm& s) {
    s.show();
    s.SetSearchText(u"Straßenbahn");
    s.LadenButtonClick(search::TSuchForm::StoreKind::Utf8);
    Save(s, out + QStringLiteral("/fenster_suche.png"));
    s.hide();
    return false;
  };
  main.SuchenBtnClick();

  settings.show();
  Save(settings, out + QStringLiteral("/fenster_einstellungen.png"));
  settings.hide();

  platform::ManifesterWindow manifester('D');
  manifester.show();
  Save(manifester, out + QStringLiteral("/fenster_manifester.png"));

  // Gleaner in the middle of a job: the archive it took last, as the window shows it.
  extractor::GleanerContext context;
  context.shown = extractor::ShownArchive{
      u"D:\\Dokumente\\Zeitung 1912.mht", u"(48,2 KB)  Datei Nr.: 7 (von 23 Dateien) : D:\\Dokumente\\Zeitung 1912.mht",
      u"Tageblatt vom 3. Mai 1912\n\nNeue Straßenbahnlinie eröffnet\n\nAm Sonntag fuhr der erste Wagen der Linie 3 "
      u"vom Bahnhof bis zum Schlachthof."};
  extractor::TForm1 gleaner(extractor::GleanerArguments{}, nullptr, std::move(context));
  gleaner.show();
  Save(gleaner, out + QStringLiteral("/fenster_gleaner.png"));
  return failed ? 1 : 0;
}
