#pragma once
// The title positions of a database's stores, made by the search engine before a search
// (the file format, its builder and loader live in app/index/title_positions.h).
#include "app/index/title_positions.h"
#include "search/engine/database_files.h"
#include "search/engine/search_session.h"

namespace search {

// Makes "<db>_Utf8_TitelPositionen.txt" and "<db>_MHT_TitelPositionen.txt" for the stores
// of the database that exist, the markers looked for as the session's check boxes say.
// Nothing without a root in the description.
void TitelPositionenDerDatenbankErstellen(const SearchSession& session, const DatabaseFiles& files);

// The builder's options as a session's check boxes and caption hook give them.
app::TitleSearchOptions TitleSearchOptionsOf(const SearchSession& session);

}  // namespace search
