#pragma once
// A build status of the tests that makes the title positions as the program does, so a
// search can run on what the build committed.
#include <string>
#include <string_view>

#include "app/index/index_run.h"
#include "search/engine/title_positions.h"

namespace testsupport {

template <typename Status>
class WithTitlePositions : public Status {
 public:
  bool MakeTitlePositions(const std::u16string& store, const std::u16string& titleFile, bool mht,
                          std::u16string_view root) override {
    return search::TitelPositionenVorab(store, titleFile, mht ? search::TitleKind::Mht : search::TitleKind::Utf8, root);
  }
  bool MakesTitlePositions() const override { return true; }
};

}  // namespace testsupport
