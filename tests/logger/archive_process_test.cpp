#include "logger/archive_process.h"

#include <gtest/gtest.h>

#include "archive_test_support.h"
#include "support/temp_dir.h"

namespace {

TEST(ArchiveProcess, EveryArgumentArrivesAsItsOwnStringUnquoted) {
  CTempDir dir;
  const std::string out = dir / "args.txt";
  const std::string script = WriteScript(
      dir.Path() / "echo-args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + out + "'\n");
  ASSERT_EQ(0, RunArchiveProgram({script, "-s ", "", "two words", "\"quoted\"", "new\nline", "%d"}));
  EXPECT_EQ("[-s ]\n[]\n[two words]\n[\"quoted\"]\n[new\nline]\n[%d]\n", ReadWholeFile(out));
}

TEST(ArchiveProcess, ExitCodesSignalsAndMissingPrograms) {
  CTempDir dir;
  EXPECT_EQ(0, RunArchiveProgram({"true"}));
  EXPECT_EQ(12, RunArchiveProgram({"sh", "-c", "exit 12"}));
  EXPECT_EQ(128 + 9, RunArchiveProgram({"sh", "-c", "kill -9 $$"}));
  EXPECT_EQ(kArchiveProgramNotRun, RunArchiveProgram({"plowview-no-such-program"}));
  EXPECT_EQ(kArchiveProgramNotRun, RunArchiveProgram({(dir.Path() / "missing").string()}));
  EXPECT_EQ(kArchiveProgramNotRun, RunArchiveProgram({}));
}

TEST(ArchiveProcess, StandardInputCarriesTheTextAndIsEmptyOtherwise) {
  CTempDir dir;
  const std::string out = dir / "in.txt";
  const std::string script = WriteScript(dir.Path() / "cat-in", "cat > '" + out + "'\n");
  ASSERT_EQ(0, RunArchiveProgram({script}, "ftp://u:secret@host/p/B.zip\n"));
  EXPECT_EQ("ftp://u:secret@host/p/B.zip\n", ReadWholeFile(out));
  ASSERT_EQ(0, RunArchiveProgram({script}));
  EXPECT_EQ("", ReadWholeFile(out));
  EXPECT_EQ(kArchiveProgramNotRun, RunArchiveProgram({script}, std::string(kMaxArchiveInput + 1, 'x')));
}

TEST(ArchiveProcess, ChildRunsInItsOwnProcessGroup) {
  CTempDir dir;
  const std::string out = dir / "pgid.txt";
  // Field 5 of /proc/PID/stat is the process group.
  ASSERT_EQ(0, RunArchiveProgram(
                   {"sh", "-c", "cut -d' ' -f5 /proc/$$/stat > '" + out + "'; echo $$ >> '" + out + "'"}));
  const std::string text = ReadWholeFile(out);
  const auto split = text.find('\n');
  ASSERT_NE(std::string::npos, split);
  EXPECT_EQ(text.substr(0, split), text.substr(split + 1, text.size() - split - 2));
}

}  // namespace
