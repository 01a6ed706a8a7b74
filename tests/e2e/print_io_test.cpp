// What `lumeric print` reads and writes: documents told by their content,
// standard input and output, and failures that say which file and why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>


#include "support/program.h"
#include "support/temp_home.h"
#include "support/gzip.h"

namespace {

using lumeric::test::FileExists;
using lumeric::test::ProgramResult;
using lumeric::test::ReadFile;
using lumeric::test::RunProgramIn;
using lumeric::test::TempHome;
using lumeric::test::WriteFile;

const char kRect[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4in\" height=\"4in\" viewBox=\"0 0 1000 1000\">"
    "<rect x=\"400\" y=\"100\" width=\"200\" height=\"4\"/></svg>";
// A 2 x 1 PNG, black then white.
const char kPngBase64[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAD0lEQVR4nGNgYGD4//8/AAYBAv4CsjmuAAAAAElFTkSuQmCC";

// Gathers six bits per character and sends out a byte whenever eight are held. Values 16 and 20
// give 16 << 6 | 20 = 1044 with 12 bits held; 1044 >> 4 = 65 is the first byte, and 4 bits wait
// for the next character. Bits already sent stay in value, and the 0xFF mask drops them.
std::string Base64Decode(const std::string& in) {
  std::string out;
  int bits = 0, value = 0;
  for (char c : in) {
    const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* p = std::strchr(table, c);
    // Characters outside the alphabet, padding included, are skipped. The zero byte needs its own
    // check because strchr finds the table's terminator for it, which would count as value 64.
    if (!p || c == '\0') continue;
    value = value << 6 | static_cast<int>(p - table);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
    }
  }
  return out;
}

using lumeric::test::Gzip;

// Makes one shell word of any text. Nothing can be escaped inside single quotes, so a quote in the
// text closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A working directory inside a temporary home, with rect.svg ready in it. home must stay declared
// before dir, since members are initialized in that order and dir is built from home.
struct Workshop {
  TempHome home;
  std::string dir = home.file("work");
  Workshop() {
    ::mkdir(dir.c_str(), 0777);
    WriteFile(file("rect.svg"), kRect);
  }
  std::string file(const std::string& name) const { return dir + "/" + name; }
  // Runs the program from dir, so tests can pass bare file names and expect the same bare names in
  // its messages.
  ProgramResult Run(const std::vector<std::string>& args, const std::string& input = "") const {
    return RunProgramIn(dir, home, args, input);
  }
  // The hidden temporaries in dir (and a subdirectory), by name.
  std::string Temporaries(const std::string& sub = "") const {
    // Each name is followed by a space, so an empty answer means no temporaries, and a caller that
    // wants a lone name cuts off the last character.
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(sub.empty() ? dir : file(sub)))
      if (e.path().filename().string().find(".tmp") != std::string::npos) names += e.path().filename().string() + " ";
    return names;
  }
};

TEST(PrintInputs, KnownByTheirContentNotTheirName) {
  Workshop w;
  const std::string png = Base64Decode(kPngBase64);
  ASSERT_EQ(png.size(), 72u);
  WriteFile(w.file("photo.png"), png);
  WriteFile(w.file("photo-named.svg"), png);
  WriteFile(w.file("drawing-named.png"), kRect);
  WriteFile(w.file("rect.svgz"), Gzip(kRect));
  struct Case {
    std::string input, sameAs;
  } same[] = {{"photo-named.svg", "photo.png"}, {"drawing-named.png", "rect.svg"}, {"rect.svgz", "rect.svg"}};
  // Both jobs get the same title, so a title cannot be what makes them differ.
  for (const Case& c : same) {
    ProgramResult a = w.Run({"print", "-q", c.input, "--title", "t", "-o", "a.prn"});
    ProgramResult b = w.Run({"print", "-q", c.sameAs, "--title", "t", "-o", "b.prn"});
    ASSERT_EQ(a.status, 0) << c.input << ": " << a.err;
    ASSERT_EQ(b.status, 0) << c.sameAs << ": " << b.err;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary jobs on a failure.
    EXPECT_TRUE(ReadFile(w.file("a.prn")) == ReadFile(w.file("b.prn"))) << c.input;
  }

  // The noise gives its length, 6, because it holds a zero byte where a plain literal would end.
  // The cut file keeps the first 20 bytes of a gzip stream, enough to be taken for compressed data
  // but not to unpack.
  struct Refused {
    std::string name, content, expect;
  } refused[] = {
      {"noise.png", std::string("\x13\x9a\x00\xff\x42\x17", 6), "noise.png: not a drawing (SVG, PDF) or a photo (PNG, JPEG, GIF, WebP)"},
      {"archive.svg", "PK\x03\x04 a zip", "archive.svg: not a drawing (SVG, PDF) or a photo (PNG, JPEG, GIF, WebP)"},
      {"empty.svg", "", "empty.svg: not a drawing (SVG, PDF) or a photo (PNG, JPEG, GIF, WebP)"},
      {"text.svgz", Gzip("just some text"), "text.svgz: not a drawing (SVG, PDF) or a photo (PNG, JPEG, GIF, WebP)"},
      {"cut.svgz", Gzip(kRect).substr(0, 20), "cut.svgz: the compressed data ends early"},
      {"doc.pdf", "%PDF-1.4\n%\xe2\xe3\n1 0 obj\n", "doc.pdf: not a PDF that can be read"},
  };
  for (const Refused& c : refused) {
    WriteFile(w.file(c.name), c.content);
    ProgramResult r = w.Run({"print", c.name, "-o", "out.prn"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find("lumeric: " + c.expect), std::string::npos) << r.err;
    // All cases share the name out.prn, so a job left by one would fail the later ones too.
    EXPECT_FALSE(FileExists(w.file("out.prn"))) << c.name;
  }
}

TEST(PrintInputs, StandardInputAndOutput) {
  Workshop w;
  ProgramResult r = w.Run({"print", "-q", "rect.svg", "--title", "t", "-o", "file.prn"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string job = ReadFile(w.file("file.prn"));
  // The other runs are compared with this job, so it must have real content: two empty outputs
  // would also be equal.
  ASSERT_GT(job.size(), 2048u);
  // "-" reads the drawing from standard input; "-o -" writes the job out.
  r = w.Run({"print", "-q", "-", "--title", "t", "-o", "in.prn"}, kRect);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFile(w.file("in.prn")) == job);
  r = w.Run({"print", "-q", "rect.svg", "--title", "t", "-o", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == job) << r.out.size() << " bytes";
  EXPECT_FALSE(FileExists(w.file("-")));
  r = w.Run({"print", "-q", "-", "--title", "t", "-o", "-"}, kRect);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == job);
  // Without -o there is no name to give the job.
  r = w.Run({"print", "-"}, kRect);
  // Status 2 is for a command line that cannot be carried out as given; input that was read and
  // refused, as below, gives 1.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("give the job file with -o"), std::string::npos) << r.err;
  r = w.Run({"print", "-q", "-", "-o", "stdin.prn"}, "not a drawing");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("lumeric: standard input: not a drawing"), std::string::npos) << r.err;
}

TEST(PrintInputs, AnEndlessInputIsCutOffAtTheSizeCap) {
  Workshop w;
  // A device or pipe has no size to check first: it is held to the cap as
  // it is read. (Bounded here by a timeout, so that a reader without the
  // cap fails instead of eating the machine.)
  for (const std::string& input : {std::string("/dev/zero"), std::string("fifo")}) {
    std::string cmd = "cd " + Quote(w.dir) + " && ";
    if (input == "fifo") {
      ASSERT_EQ(::mkfifo(w.file("fifo").c_str(), 0600), 0);
      cmd += "(head -c 400000000 /dev/zero > fifo &) && ";
    }
    cmd += "timeout 10 " + Quote(LUMERIC_PROGRAM) + " print " + input + " -o out.prn 2>" +
           Quote(w.file("err"));
    const int raw = std::system(cmd.c_str());
    // system() answers a wait status, not an exit code, hence the macros. When time runs out,
    // timeout exits with 124, so a 1 shows that the program itself stopped at the cap.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << input << ": " << raw;
    EXPECT_NE(ReadFile(w.file("err")).find(input + ": the input is too large (more than 256 MB)"), std::string::npos)
        << ReadFile(w.file("err"));
    EXPECT_FALSE(FileExists(w.file("out.prn")));
  }
}

TEST(PrintMessages, FailuresNameTheFileAndTheReason) {
  Workshop w;
  ::mkdir(w.file("folder").c_str(), 0777);
  // Nothing ever reads this pipe. A plain open for writing would wait for a reader forever; the
  // expected message is what a non-blocking open gets (ENXIO).
  ASSERT_EQ(::mkfifo(w.file("pipe").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    std::string expect;
  } cases[] = {
      {{"missing.svg"}, "missing.svg: cannot open the file: No such file or directory"},
      {{"folder"}, "folder: cannot read the file: Is a directory"},
      {{"rect.svg", "-o", "nodir/out.prn"}, "nodir/out.prn: cannot open the job file: No such file or directory"},
      {{"rect.svg", "-o", "folder"}, "folder: cannot open the job file: Is a directory"},
      {{"rect.svg", "-o", "pipe"}, "pipe: cannot open the job file: No such device or address (nothing reads the pipe)"},
      {{"rect.svg", "-o", "/dev/full"}, "/dev/full: the job could not be finished: No space left on device (the disk is full)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"print"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramResult r = w.Run(args);
    EXPECT_EQ(r.status, 1) << c.expect;
    // The whole of standard error is compared, so a second line or a stray warning fails the case
    // too.
    EXPECT_EQ(r.err, "lumeric: " + c.expect + "\n");
  }
  // Root is not held back by permission bits, so these cases would not fail as expected there.
  if (geteuid() != 0) {
    ::mkdir(w.file("locked").c_str(), 0555);
    ProgramResult r = w.Run({"print", "rect.svg", "-o", "locked/out.prn"});
    EXPECT_EQ(r.err, "lumeric: locked/out.prn: cannot open the job file: Permission denied\n");
    WriteFile(w.file("secret.svg"), kRect);
    ::chmod(w.file("secret.svg").c_str(), 0);
    r = w.Run({"print", "secret.svg"});
    EXPECT_EQ(r.err, "lumeric: secret.svg: cannot open the file: Permission denied\n");
  }
}

// A file system of its own, mounted for the test where the test may mount.
struct SmallDisk {
  std::string path;
  bool mounted = false;
  SmallDisk(const std::string& at, const char* options) : path(at) {
    ::mkdir(at.c_str(), 0777);
    // Mounting needs privileges. A refusal is only recorded here, and the test decides whether to
    // skip.
    mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
  }
  ~SmallDisk() {
    // MNT_DETACH takes the mount away even if something still uses it. Declared after the
    // Workshop, the disk is destroyed first, so it is unmounted before the home around it goes.
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
};

TEST(PrintMessages, AFullDiskSaysSoAndLeavesNothing) {
  Workshop w;
  SmallDisk disk(w.file("disk"), "size=256k");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a file system here (the /dev/full case covers the message)";
  // A page-wide fill at 1000 dpi: megabytes, far more than the disk holds.
  WriteFile(w.file("big.svg"),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400mm\" height=\"250mm\">"
            "<path d=\"M0 0 L400 250 L0 250 Z M400 0 L0 250 L400 250 Z\" transform=\"scale(3.78)\"/></svg>");
  ProgramResult r = w.Run({"print", "big.svg", "--set", "Resolution=1", "-o", "disk/big.prn"});
  EXPECT_EQ(r.status, 1);
  // The message is checked in two parts because the disk may fill at different stages, and the
  // verb after "could not be" may differ with them.
  EXPECT_NE(r.err.find("lumeric: disk/big.prn: the job could not be "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": No space left on device (the disk is full)\n"), std::string::npos) << r.err;
  // The mount began empty, so whatever is in it now, under any name, was left by the failed print.
  EXPECT_TRUE(std::filesystem::is_empty(disk.path)) << w.Temporaries("disk");

  SmallDisk ro(w.file("ro"), "ro");
  ASSERT_TRUE(ro.mounted);
  r = w.Run({"print", "rect.svg", "-o", "ro/out.prn"});
  EXPECT_EQ(r.err, "lumeric: ro/out.prn: cannot open the job file: Read-only file system\n");
}

// Starts a print of many heavy pages; answers its process id once the job's
// temporary file is there.
pid_t StartLongJob(const Workshop& w) {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400mm\" height=\"270mm\" viewBox=\"0 0 400 270\">";
  // Radii go 1, 1, 2, 2 up to 200, so each circle is drawn twice. With the file given 40 times
  // below, the job is still running when a signal reaches it.
  for (int i = 0; i < 400; ++i)
    svg += "<circle cx=\"200\" cy=\"135\" r=\"" + std::to_string(i / 2 + 1) +
           "\" fill=\"none\" stroke=\"black\" stroke-width=\"0.5\"/>";
  WriteFile(w.file("heavy.svg"), svg + "</svg>");
  std::vector<std::string> args = {LUMERIC_PROGRAM, "--home", w.home.path(), "print", "-q", "--set", "Resolution=1",
                                   "-o", "long.prn"};
  for (int i = 0; i < 40; ++i) args.push_back("heavy.svg");
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(w.dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    // Reached only if execv fails. _exit keeps the child from running the test program's exit
    // handlers or flushing its copied output buffers.
    _exit(127);
  }
  // Waits at most 2000 x 5 ms = 10 s and then answers the pid anyway, so callers must check that a
  // temporary is there. One left from an earlier job would end the wait at once.
  for (int i = 0; i < 2000 && w.Temporaries().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return pid;
}

TEST(PrintMessages, AStoppedJobLeavesNoTemporaryBehind) {
  Workshop w;
  for (int sig : {SIGTERM, SIGINT}) {
    pid_t pid = StartLongJob(w);
    // Must come before kill: a failed fork answers -1, and kill with -1 signals every process the
    // user may signal.
    ASSERT_GT(pid, 0);
    ASSERT_NE(w.Temporaries(), "") << "the job did not start";
    ::kill(pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The job must die of the signal itself, not exit with a code after tidying up, so that its
    // parent can see it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(w.Temporaries(), "") << "signal " << sig;
    EXPECT_FALSE(FileExists(w.file("long.prn")));
  }
  // Killed outright, a job cannot clean up: its leftover goes when the same
  // target is printed again.
  pid_t pid = StartLongJob(w);
  ASSERT_NE(w.Temporaries(), "");
  // Some of it written (an empty one a moment old may be a job just begun).
  const std::string leftover = w.file(w.Temporaries().substr(0, w.Temporaries().size() - 1));
  for (int i = 0; i < 2000 && std::filesystem::file_size(leftover) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Without a leftover here, the empty list after the next print would prove nothing.
  ASSERT_NE(w.Temporaries(), "");
  ProgramResult r = w.Run({"print", "-q", "rect.svg", "-o", "long.prn"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(w.Temporaries(), "");
}

}  // namespace
