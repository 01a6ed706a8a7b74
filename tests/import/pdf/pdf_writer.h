// Small PDF files written by hand for the reader's tests: objects numbered
// in the order they are added, the cross-reference table worked out from
// their offsets.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace lumeric::test {

class PdfWriter {
 public:
  // An object; body is what goes between "N 0 obj" and "endobj".
  int Add(const std::string& body) {
    objects_.push_back(body);
    return static_cast<int>(objects_.size());
  }
  // A stream object; dict holds its entries without /Length.
  int AddStream(const std::string& dict, const std::string& data) {
    return Add("<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }
  // A reserved number, filled in later by Set (for objects that refer to
  // one another).
  int Reserve() { return Add(""); }
  void Set(int n, const std::string& body) { objects_[n - 1] = body; }
  void SetStream(int n, const std::string& dict, const std::string& data) {
    Set(n, "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }

  std::string Finish(int root, const std::string& trailer = "") const {
    std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> at;
    for (size_t i = 0; i < objects_.size(); ++i) {
      at.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t a : at) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", a);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " + Ref(root) + " " + trailer +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
  }

  static std::string Ref(int n) { return std::to_string(n) + " 0 R"; }

 private:
  std::vector<std::string> objects_;
};

struct PdfPage {
  std::string content;
  std::string mediaBox = "0 0 200 100";
  std::string resources = "";  // the entries of its resource dictionary
  std::string extra = "";      // further entries of the page dictionary
};

// A document of these pages; more objects (images, fonts) can be added to
// w before, and named from the pages' resources.
inline std::string PdfOf(PdfWriter& w, const std::vector<PdfPage>& pages, const std::string& catalogExtra = "") {
  int catalog = w.Reserve(), tree = w.Reserve();
  std::string kids;
  for (const PdfPage& p : pages) {
    int content = w.AddStream("", p.content);
    int page = w.Add("<< /Type /Page /Parent " + PdfWriter::Ref(tree) + " /MediaBox [" + p.mediaBox +
                     "] /Resources << " + p.resources + " >> /Contents " + PdfWriter::Ref(content) + " " + p.extra +
                     " >>");
    kids += PdfWriter::Ref(page) + " ";
  }
  w.Set(catalog, "<< /Type /Catalog /Pages " + PdfWriter::Ref(tree) + " " + catalogExtra + " >>");
  w.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  return w.Finish(catalog);
}

inline std::string PdfOf(const std::vector<PdfPage>& pages) {
  PdfWriter w;
  return PdfOf(w, pages);
}

}  // namespace lumeric::test
