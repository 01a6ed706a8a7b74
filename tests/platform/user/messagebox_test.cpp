/*
 * Checks where message boxes go: by default each becomes a "caption: text" line on stderr with a
 * fixed answer, while an installed sink receives the text, caption and type and supplies the
 * answer itself.
 */
#include "platform/user/messagebox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace win16;

TEST(MessageBox, DefaultSinkWritesOneLineToStderr) {
  ::testing::internal::CaptureStderr();
  int16_t r = MessageBox(0, "Too many DCs", "Laser Engraver", MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL);
  // A null caption prints as nothing before the colon, and a yes/no box is answered with yes.
  int16_t yes = MessageBox(0, "Replace?", nullptr, MB_YESNO);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Laser Engraver: Too many DCs\n: Replace?\n");
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(yes, IDYES);
}

TEST(MessageBox, ASinkReceivesEveryBoxAndAnswersForIt) {
  std::vector<std::string> seen;
  // The sink writes to a local list, so it must not stay installed after this test.
  MessageBoxSink old = SetMessageBoxSink([&](const std::string& text, const std::string& caption, UINT type) {
    seen.push_back(caption + "|" + text + "|" + std::to_string(type));
    return IDCANCEL;
  });
  EXPECT_EQ(MessageBox(3, "Invalid setup file", "Engraver Setup", MB_OK | MB_ICONSTOP), IDCANCEL);
  EXPECT_EQ(MessageBox(3, nullptr, nullptr, MB_OKCANCEL), IDCANCEL);
  ASSERT_EQ(seen.size(), 2u);
  // 16 is MB_ICONSTOP, as MB_OK adds nothing.
  EXPECT_EQ(seen[0], "Engraver Setup|Invalid setup file|16");
  EXPECT_EQ(seen[1], "||1");

  // An empty sink puts the default back; the one it replaced is handed out.
  MessageBoxSink mine = SetMessageBoxSink(nullptr);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine("a", "b", 0), IDCANCEL);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(0, "t", "c", MB_OK), IDOK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "c: t\n");
  SetMessageBoxSink(old);
}

}  // namespace
