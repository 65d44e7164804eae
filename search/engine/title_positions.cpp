/*
 * Builds the title position files of a database before a search: the trimmed root path from its
 * description gives the marker, and each store that exists as a regular file is scanned with
 * options taken from the session.
 */
#include "search/engine/title_positions.h"

#include "search/engine/viewer_files.h"
#include "textlib/unicode.h"

namespace search {

app::TitleSearchOptions TitleSearchOptionsOf(const SearchSession& session) {
  return app::TitleSearchOptions{session.grossKleinBeachten, session.chkUnicodeBE, session.setMainCaption};
}

void TitelPositionenDerDatenbankErstellen(const SearchSession& session, const DatabaseFiles& files) {
  const std::u16string root = textlib::UnicodeTrim(LiesWurzelPfad(files.Description()));
  // Without a root there is no marker to look for, so neither store is scanned.
  if (root.empty()) return;
  const std::u16string marker = app::TitleMarker(root);
  const app::TitleSearchOptions options = TitleSearchOptionsOf(session);
  if (FileExistsNotDirectory(files.Utf8Store()))
    app::TitelPositionenErstellen(files.Utf8Store(), files.Utf8TitlePositions(), app::TitleKind::Utf8, marker, options);
  if (FileExistsNotDirectory(files.MhtStore()))
    app::TitelPositionenErstellen(files.MhtStore(), files.MhtTitlePositions(), app::TitleKind::Mht, marker, options);
}

}  // namespace search
