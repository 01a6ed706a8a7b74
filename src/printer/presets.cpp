// Presets per printer, and the web page that lists, adds and deletes them.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/settings_notes.h"
#include "printer/engraver.h"

namespace lumeric::printer {
namespace fs = std::filesystem;

// Resolves which folder of .las files a printer uses, publishes the names found there as driver
// attributes, and serves a web page that changes them. A printer reads the shared folder until it
// has its own; the first add or delete copies the shared presets over, and from then on it sees
// only its own. PrinterCreated does the first refresh and registers the page. A POST goes from
// PresetsPage through UploadOf to Change, and a successful change ends in RefreshPresets, so the
// attributes follow the folder. The folder is the record: the page lists it afresh on each
// request.
std::string SharedPresetDir() { return (fs::path(TheApp().stateDir) / "presets").string(); }

std::string OwnPresetDir(int printerId) {
  return (fs::path(TheApp().stateDir) / "printers" / std::to_string(printerId) / "presets").string();
}

// The mere presence of the own folder decides, so a printer that deleted all its presets lists
// none instead of falling back to the shared ones.
std::string PresetDir(int printerId) {
  std::error_code ec;
  const std::string own = OwnPresetDir(printerId);
  return fs::is_directory(own, ec) ? own : SharedPresetDir();
}

// The name serves both as a file name and as an IPP keyword. No slash passes, so it cannot lead
// out of the folder, and "none" is kept for "no preset", as JobOptionsOf reads it. "oak-3mm.v2"
// passes; "Oak" and ".oak" do not.
bool PresetNameOk(const std::string& name) {
  return !name.empty() && name.size() <= 64 && name[0] != '.' && name != "none" &&
         name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_.") == std::string::npos;
}

std::vector<std::string> PresetNames(int printerId) {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec given, a folder that does not exist yields an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(PresetDir(printerId), ec)) {
    if (!entry.is_regular_file() || strcasecmp(entry.path().extension().c_str(), ".las") != 0) continue;
    // Keywords only: a name that is not one cannot be chosen over IPP.
    std::string name = entry.path().stem().string();
    // The stem drops only the last extension: "oak.v2.las" is listed as "oak.v2".
    if (PresetNameOk(name)) names.push_back(name);
  }
  // Directory order is unspecified; sorting keeps the attributes and the page in a steady order.
  std::sort(names.begin(), names.end());
  return names;
}

// Builds a fresh attribute set from the folder's names, then carries the current defaults over
// into it. The driver data itself goes back as it was read.
void RefreshPresets(pappl_printer_t* printer) {
  const std::vector<std::string> names = PresetNames(papplPrinterGetID(printer));
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(printer, &data);
  ipp_t* current = papplPrinterGetDriverAttributes(printer);
  ipp_t* attrs = ippNew();
  AddVendorAttributes(attrs, names);
  // The defaults a user chose stay; a default preset that is gone is none.
  for (const char* name : {"lumeric-preset-default", "lumeric-hairline-default", "lumeric-dither-default"}) {
    // Without current attributes or an earlier default, the one AddVendorAttributes made stays.
    ipp_attribute_t* was = current ? ippFindAttribute(current, name, IPP_TAG_ZERO) : nullptr;
    if (!was) continue;
    if (!std::strcmp(name, "lumeric-preset-default")) {
      const char* v = ippGetString(was, 0, nullptr);
      if (!v || std::find(names.begin(), names.end(), v) == names.end()) continue;
    }
    // ippCopyAttribute appends and does not replace, so the fresh default has to go first or the
    // set would hold two attributes of one name.
    ippDeleteAttribute(attrs, ippFindAttribute(attrs, name, IPP_TAG_ZERO));
    ippCopyAttribute(attrs, was, 0);
  }
  papplPrinterSetDriverData(printer, &data, attrs);
  // Both sets are ours to free: attrs was made here, and PAPPL hands out the driver attributes as
  // a copy.
  ippDelete(attrs);
  ippDelete(current);
}

namespace {

// Used both to register the page and to take its address apart in PrinterOf, which must agree.
constexpr char kPageName[] = "presets";

// The printer a page's address names: PATH/presets, PATH the printer's.
pappl_printer_t* PrinterOf(pappl_client_t* client) {
  std::string uri = papplClientGetURI(client);
  const std::string tail = std::string("/") + kPageName;
  // "/laser/presets" loses its 8-character tail and leaves "/laser", looked up as
  // "/ipp/print/laser". A bare "/presets" names no printer and is turned away by the length test.
  if (uri.size() <= tail.size() || uri.compare(uri.size() - tail.size(), tail.size(), tail) != 0) return nullptr;
  uri.resize(uri.size() - tail.size());
  // Web pages live under /NAME, the printer's IPP resource under /ipp/print/NAME.
  return papplSystemFindPrinter(papplClientGetSystem(client), ("/ipp/print" + uri).c_str(), 0, nullptr);
}

// The shared presets become the printer's own before its first change.
bool MakeOwnFolder(int id, std::string& why) {
  std::error_code ec;
  const std::string own = OwnPresetDir(id);
  // Called before every change; once the folder exists there is nothing left to do.
  if (fs::is_directory(own, ec)) return true;
  // The copies gather here and take their final name only when all are in. PresetDir switches over
  // as soon as the own folder exists, so a half-filled one would hide the remaining shared
  // presets.
  const std::string staging = own + ".new";
  // A staging folder left by an interrupted run would make copy_file fail below, as it does not
  // overwrite.
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec) {
    why = "cannot make " + own + ": " + ec.message();
    return false;
  }
  // If there is no shared folder, the printer starts with an empty one of its own.
  for (const auto& entry : fs::directory_iterator(SharedPresetDir(), ec)) {
    if (!entry.is_regular_file() || strcasecmp(entry.path().extension().c_str(), ".las") != 0) continue;
    fs::copy_file(entry.path(), fs::path(staging) / entry.path().filename(), ec);
    if (ec) {
      // The message is put together before the clean-up, which overwrites ec.
      why = "cannot copy " + entry.path().string() + ": " + ec.message();
      fs::remove_all(staging, ec);
      return false;
    }
  }
  fs::rename(staging, own, ec);
  if (ec) {
    why = "cannot make " + own + ": " + ec.message();
    return false;
  }
  return true;
}

// The upload written beside its place and renamed: a preset is whole or absent.
bool SavePreset(const std::string& from, const std::string& to, std::string& why) {
  // The extension becomes ".part", so PresetNames does not list a file still being written or left
  // behind.
  const std::string part = to + ".part";
  std::error_code ec;
  fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(part, to, ec);
  if (ec) {
    why = "cannot write " + to + ": " + ec.message();
    fs::remove(part, ec);
    return false;
  }
  return true;
}

// PAPPL keeps an uploaded file in a temporary file and gives its name as
// the field's value; a plain field can give any name, so only a regular
// file that PAPPL's temporary folder and name pattern (PREFIX + 8 hex
// digits) hold, written while this request was read, is taken (read, and
// removed after).
std::string UploadOf(int num_form, cups_option_t* form, bool multipart, fs::file_time_type since) {
  const char* value = multipart ? cupsGetOption("file", num_form, form) : nullptr;
  if (!value || !*value) return {};
  // Learns PAPPL's temporary folder by having it create a file there and removing that again. This
  // runs once; if it fails, the path stays empty and no upload is accepted.
  static const fs::path tempDir = [] {
    char name[1024];
    const int fd = papplCreateTempFile(name, sizeof name, "lumeric", "tmp");
    if (fd < 0) return fs::path();
    ::close(fd);
    std::error_code ec;
    fs::remove(name, ec);
    return fs::path(name).parent_path().lexically_normal();
  }();
  // Normalising first resolves any "..", so the comparison of the parent folder below cannot be
  // passed by a path that climbs out again.
  const fs::path up = fs::path(value).lexically_normal();
  std::error_code ec;
  // symlink_status does not follow links, so a symbolic link does not count as a regular file.
  if (tempDir.empty() || !up.is_absolute() || up.parent_path() != tempDir || !fs::is_regular_file(fs::symlink_status(up, ec)))
    return {};
  const std::string stem = up.stem().string();
  // Only the last 8 characters of the stem are tested: "lumeric1a2b3c4d" passes, "lumeric-notes"
  // does not.
  if (stem.size() < 8 || stem.find_first_not_of("0123456789abcdef", stem.size() - 8) != std::string::npos) return {};
  const fs::file_time_type written = fs::last_write_time(up, ec);
  // A file that already lay in the folder before this request is not taken.
  if (ec || written < since) return {};
  return up.string();
}

// What an administrator's form asks; the message to show.
std::string Change(pappl_printer_t* printer, int num_form, cups_option_t* form, const std::string& upload) {
  // One change at a time: the first makes the printer's folder.
  static std::mutex lock;
  std::lock_guard<std::mutex> one(lock);
  const int id = papplPrinterGetID(printer);
  const char* action = cupsGetOption("action", num_form, form);
  const char* nameText = cupsGetOption("name", num_form, form);
  const std::string name = nameText ? nameText : "";
  // Checked ahead of the action, since both delete and add build a path from the name.
  if (!PresetNameOk(name))
    return "Refused: a preset's name is 1 to 64 lowercase letters, digits, '-', '_' or '.', not starting with '.', "
           "and not \"none\".";
  std::string why;
  if (action && !std::strcmp(action, "delete")) {
    // Deleting works on the printer's own copy, so the shared file stays for the other printers.
    if (!MakeOwnFolder(id, why)) return "Refused: " + why + ".";
    std::error_code ec;
    // remove also answers false without an error when the file is not there; the system's reason
    // is added only if there is one.
    if (!fs::remove(fs::path(OwnPresetDir(id)) / (name + ".las"), ec))
      return "Refused: there is no preset \"" + name + "\"" + (ec ? ": " + ec.message() : std::string()) + ".";
    RefreshPresets(printer);
    return "Deleted the preset \"" + name + "\".";
  }
  if (!action || std::strcmp(action, "add") != 0) return "Refused: nothing asked.";
  std::error_code ec;
  if (upload.empty()) return "Refused: no setup file was sent.";
  std::string absolute;
  std::optional<std::string> problem;
  {
    // The setup reader reports through the message sink, which jobs share.
    std::lock_guard<std::mutex> guard(TheApp().driverLock);
    problem = app::SetupFileProblem(upload, absolute);
  }
  if (problem) return "Refused: the file is not a setup file: " + *problem;
  // Made only after the file has been checked, so a refused upload leaves the printer on the
  // shared presets.
  if (!MakeOwnFolder(id, why)) return "Refused: " + why + ".";
  const std::string to = (fs::path(OwnPresetDir(id)) / (name + ".las")).string();
  // Asked before saving, as afterwards the file would be there in either case.
  const bool replaced = fs::exists(to, ec);
  if (!SavePreset(upload, to, why)) return "Refused: " + why + ".";
  RefreshPresets(printer);
  return std::string(replaced ? "Replaced" : "Added") + " the preset \"" + name + "\".";
}

// A GET and a POST both end in the full page. The change is made first, so the list and the
// message below already show its result.
bool PresetsPage(pappl_client_t* client, void* data) {
  pappl_printer_t* printer = PrinterOf(client);
  if (!printer) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  // When it answers false, PAPPL has already sent its own response, and nothing more may be
  // written.
  if (!papplClientHTMLAuthorize(client)) return true;
  std::string message;
  if (papplClientGetMethod(client) == HTTP_STATE_POST) {
    const char* type = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_CONTENT_TYPE);
    // Compares just the 19 characters of the type, as a boundary parameter follows it.
    const bool multipart = type && !strncasecmp(type, "multipart/form-data", 19);
    cups_option_t* form = nullptr;
    // The file system's clock is coarser than the one read here.
    const fs::file_time_type since = fs::file_time_type::clock::now() - std::chrono::seconds(1);
    // Reading the form is what writes the upload to disk, so the time above has to be taken before
    // this call.
    const int num_form = papplClientGetForm(client, &form);
    if (!num_form) message = "Refused: the form was empty or could not be read.";
    else if (!papplClientIsValidForm(client, num_form, form)) message = "Refused: the form has expired or is not this page's; reload the page.";
    else message = Change(printer, num_form, form, UploadOf(num_form, form, multipart, since));
    // Uploads are PAPPL's temporary files, ours to remove.
    if (const std::string upload = UploadOf(num_form, form, multipart, since); !upload.empty()) {
      std::error_code ec;
      // Reached after a refusal too; a saved preset is a copy and does not need this file any
      // more.
      fs::remove(upload, ec);
    }
    // The options hold the upload's name, so they are freed only after the last UploadOf.
    cupsFreeOptions(num_form, form);
  }
  const int id = papplPrinterGetID(printer);
  std::error_code ec;
  // Looked up after the change, so the note about shared presets disappears with the first one.
  const bool own = fs::is_directory(OwnPresetDir(id), ec);
  const std::vector<std::string> names = PresetNames(id);
  char path[1024];
  papplPrinterGetPath(printer, kPageName, path, sizeof path);
  papplClientHTMLPrinterHeader(client, printer, "Presets", 0, nullptr, nullptr);
  papplClientHTMLPuts(client, "<div class=\"row\"><div class=\"col-12\">\n");
  if (!message.empty()) {
    papplClientHTMLPuts(client, "<div class=\"banner\" id=\"message\">");
    papplClientHTMLEscape(client, message.c_str(), 0);
    papplClientHTMLPuts(client, "</div>\n");
  }
  papplClientHTMLPuts(client,
                      "<p>A preset is a setup file (<code>.las</code>) saved for a material from the engraver's setup "
                      "(<a href=\"/engraver-setup\">Engraver setup</a>). A job chooses one as "
                      "<code>lumeric-preset</code>.</p>\n");
  if (!own && !names.empty())
    papplClientHTMLPuts(client, "<p>These are the presets shared by all printers; the first change here makes them "
                                "this printer's own.</p>\n");
  papplClientHTMLPuts(client, "<table class=\"list\" id=\"presets\"><tbody>\n");
  if (names.empty()) papplClientHTMLPuts(client, "<tr><td>No presets.</td></tr>\n");
  for (const std::string& name : names) {
    papplClientHTMLPuts(client, "<tr><td class=\"preset\">");
    papplClientHTMLEscape(client, name.c_str(), 0);
    papplClientHTMLPuts(client, "</td><td>");
    // The form carries PAPPL's session token, which papplClientIsValidForm checks on the way back.
    papplClientHTMLStartForm(client, path, false);
    papplClientHTMLPuts(client, "<input type=\"hidden\" name=\"action\" value=\"delete\">"
                                "<input type=\"hidden\" name=\"name\" value=\"");
    papplClientHTMLEscape(client, name.c_str(), 0);
    papplClientHTMLPuts(client, "\"><input type=\"submit\" value=\"Delete\"></form></td></tr>\n");
  }
  papplClientHTMLPuts(client, "</tbody></table>\n<h2 class=\"title\">Add a preset</h2>\n");
  papplClientHTMLStartForm(client, path, true);
  // The pattern spares the user a round trip, but PresetNameOk decides: "none" fits the pattern
  // and is still refused.
  papplClientHTMLPuts(client,
                      "<input type=\"hidden\" name=\"action\" value=\"add\">"
                      "<p><label>Name <input type=\"text\" name=\"name\" pattern=\"[a-z0-9_\\-][a-z0-9_.\\-]*\" "
                      "maxlength=\"64\" required></label> "
                      "<label>Setup file <input type=\"file\" name=\"file\" accept=\".las\" required></label> "
                      "<input type=\"submit\" value=\"Add preset\"></p></form>\n"
                      "</div></div>\n");
  papplClientHTMLPrinterFooter(client);
  (void)data;
  return true;
}

}  // namespace

void PrinterCreated(pappl_printer_t* printer, void* data) {
  RefreshPresets(printer);
  char path[1024];
  papplPrinterGetPath(printer, kPageName, path, sizeof path);
  // One callback serves all printers and gets no data; PrinterOf finds the printer from the
  // address.
  papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", PresetsPage, nullptr);
  papplPrinterAddLink(printer, "Presets", path,
                      static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS));
  papplPrinterAddLink(printer, "Engraver setup", "/engraver-setup", PAPPL_LOPTIONS_STATUS);
  (void)data;
}

}  // namespace lumeric::printer
