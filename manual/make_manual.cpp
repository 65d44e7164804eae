// Sets an HTML text as an A4 PDF: make_manual <in.html> <out.pdf> [<picture folder>]
// The pictures the text names (<img src="name.png">) are read from the picture folder; a
// picture that is missing there fails the manual rather than leave a hole in it.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: make_manual <in.html> <out.pdf> [<picture folder>]\n");
    return 2;
  }
  QFile in(QString::fromLocal8Bit(argv[1]));
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "make_manual: cannot read %s\n", argv[1]);
    return 1;
  }
  QTextDocument document;
  const QDir pictures(argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString());
  if (argc == 4) {
    for (const QString& name : pictures.entryList({QStringLiteral("*.png")}, QDir::Files)) {
      const QImage picture(pictures.filePath(name));
      if (!picture.isNull()) document.addResource(QTextDocument::ImageResource, QUrl(name), picture);
    }
  }
  document.setHtml(QString::fromUtf8(in.readAll()));
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (!format.isImageFormat()) continue;
      const QString name = format.toImageFormat().name();
      if (document.resource(QTextDocument::ImageResource, QUrl(name)).isNull()) {
        std::fprintf(stderr, "make_manual: the picture %s is missing\n", qPrintable(name));
        return 1;
      }
    }
  }
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(10);
  document.setDefaultFont(font);

  const QString outName = QString::fromLocal8Bit(argv[2]);
  {
    QPdfWriter pdf(outName);
    pdf.setTitle(QStringLiteral("Quarry-HTML - Anleitung"));
    pdf.setCreator(QStringLiteral("Quarry-HTML"));
    // No margins of the page's own: Qt sets a 2 cm margin around the text of a document
    // without pages (and the page numbers in it); both together left the pictures too
    // little room.
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                  QPageLayout::Millimeter));
    document.print(&pdf);
  }
  // The writer reports no failure of its own: an empty or missing file is one.
  if (QFile(outName).size() <= 0) {
    std::fprintf(stderr, "make_manual: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
