#include <poppler/ErrorCodes.h>
#include <poppler/GlobalParams.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/Stream.h>

#include <mutex>
#include <new>
#include <set>

#include "import/pdf/device.h"
#include "import/pdf/pdf.h"

namespace lumeric::import {
namespace {

// poppler reports what it works around through one process-wide callback;
// the messages go to the document being read on this thread.
struct PopplerMessages {
  std::vector<std::string> messages;
};
thread_local PopplerMessages* tMessages = nullptr;

void OnPopplerError(ErrorCategory category, Goffset, const char* msg) {
  if (!tMessages || !msg) return;
  if (category == errSyntaxWarning || category == errInternal) return;
  if (tMessages->messages.size() < 64) tMessages->messages.emplace_back(msg);
}

std::mutex gPopplerLock;  // poppler's global parameters and font lookup are not thread-safe

void StartPoppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    globalParams = std::make_unique<GlobalParams>();
    globalParams->setErrQuiet(true);
    setErrorCallback(OnPopplerError);
  });
}

struct Open {
  std::unique_ptr<PDFDoc> doc;
  std::optional<ImportError> error;
  bool rebuilt = false;  // the cross-reference table was made again from the objects
};

Open OpenPdf(const std::string& bytes) {
  Open o;
  // The stream only refers to the bytes, which outlive the document.
  auto* stream = new MemStream(bytes.data(), 0, static_cast<Goffset>(bytes.size()), Object(objNull));
  o.doc = std::make_unique<PDFDoc>(stream, std::optional<GooString>{}, std::optional<GooString>{}, nullptr,
                                   [&o] { o.rebuilt = true; });
  if (!o.doc->isOk()) {
    int code = o.doc->getErrorCode();
    if (code == errEncrypted)
      o.error = ImportError{"the PDF is protected by a password that must be given to open it"};
    else
      o.error = ImportError{"not a PDF that can be read (it is damaged or truncated)"};
    return o;
  }
  if (o.doc->getNumPages() <= 0) o.error = ImportError{"the PDF has no pages"};
  return o;
}

// The messages poppler gave while reading, as warnings, each once.
void AddMessages(const PopplerMessages& m, Drawing& d) {
  std::set<std::string> seen;
  size_t shown = 0;
  for (const std::string& s : m.messages) {
    if (!seen.insert(s).second) continue;
    if (++shown > 5) continue;
    d.warnings.push_back("poppler: " + s);
  }
  if (shown > 5) d.warnings.push_back("poppler: " + std::to_string(shown - 5) + " more messages");
}

bool AbortCheck(void* device) { return static_cast<pdf::DrawingDevice*>(device)->Stopped(); }

}  // namespace

std::variant<int, ImportError> PdfPageCount(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(gPopplerLock);
  StartPoppler();
  PopplerMessages messages;
  tMessages = &messages;
  Open o = OpenPdf(bytes);
  tMessages = nullptr;
  if (o.error) return *o.error;
  return o.doc->getNumPages();
}

std::variant<std::vector<Drawing>, ImportError> ReadPdf(const std::string& bytes, const PdfOptions& options) {
  std::lock_guard<std::mutex> lock(gPopplerLock);
  StartPoppler();
  PopplerMessages messages;
  tMessages = &messages;
  struct Unset {
    ~Unset() { tMessages = nullptr; }
  } unset;
  Open o = OpenPdf(bytes);
  if (o.error) return *o.error;
  auto selected = SelectPages(options.pages, o.doc->getNumPages());
  if (auto* e = std::get_if<std::string>(&selected)) return ImportError{*e};
  std::vector<Drawing> pages;
  pdf::GlyphOutlines glyphs(o.doc->getXRef());
  // What opening the file met goes with the first page read.
  PopplerMessages opening = messages;
  for (int p : std::get<std::vector<int>>(selected)) {
    std::string where = "page " + std::to_string(p) + ": ";
    Page* page = o.doc->getPage(p);
    if (!page) return ImportError{where + "the page cannot be read"};
    Drawing d;
    // The interpreter's device space at 25.4 dots per inch is millimetres;
    // the page's own /Rotate turns it.
    double w = page->getCropWidth() * 25.4 / 72, h = page->getCropHeight() * 25.4 / 72;
    if (page->getRotate() % 180 != 0) std::swap(w, h);
    if (!(w > 0) || !(h > 0)) return ImportError{where + "the page has no area"};
    d.width = w;
    d.height = h;
    messages = pages.empty() ? opening : PopplerMessages{};
    pdf::DrawingDevice device(options, glyphs, d);
    try {
      page->display(&device, 25.4, 25.4, 0, false, true, true, AbortCheck, &device);
    } catch (const std::bad_alloc&) {
      return ImportError{where + "there is not enough memory to read the page"};
    }
    if (!device.failure().empty()) return ImportError{where + device.failure()};
    if (o.rebuilt && pages.empty())
      d.warnings.insert(d.warnings.begin(), "the file's cross-reference table is damaged; it was rebuilt from the objects");
    AddMessages(messages, d);
    if (o.doc->getNumPages() > 1)
      for (std::string& w : d.warnings) w = where + w;
    pages.push_back(std::move(d));
  }
  return pages;
}

}  // namespace lumeric::import
