// poppler's output device that records a page as the drawing model: every
// fill, stroke, clip, glyph and image the content stream paints, in the
// page's millimetres from its top-left corner (the interpreter is set up at
// 25.4 "dots" per inch, so that its device space is millimetres).
#pragma once

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <poppler/OutputDev.h>

#include "import/drawing.h"
#include "import/pdf/glyphs.h"
#include "import/pdf/pdf.h"

namespace lumeric::import::pdf {

class DrawingDevice : public OutputDev {
 public:
  DrawingDevice(const PdfOptions& options, GlyphOutlines& glyphs, Drawing& out);

  // Whether the page should stop being read: a bound was passed or time
  // ran out (failure says which).
  bool Stopped();
  const std::string& failure() const { return failure_; }
  void Warn(const std::string& w);

  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return true; }
  bool needClipToCropBox() override { return true; }

  void saveState(GfxState* state) override;
  void restoreState(GfxState* state) override;
  void updateBlendMode(GfxState* state) override;

  void stroke(GfxState* state) override;
  void fill(GfxState* state) override;
  void eoFill(GfxState* state) override;
  void clip(GfxState* state) override;
  void eoClip(GfxState* state) override;
  void clipToStrokePath(GfxState* state) override;

  void beginTextObject(GfxState* state) override;
  void endTextObject(GfxState* state) override;
  void beginString(GfxState* state, const GooString* s) override;
  void endString(GfxState* state) override;
  void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX, double originY,
                CharCode code, int nBytes, const Unicode* u, int uLen) override;
  bool beginType3Char(GfxState* state, double x, double y, double dx, double dy, CharCode code, const Unicode* u,
                      int uLen) override;

  void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert, bool interpolate,
                     bool inlineImg) override;
  void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                 bool interpolate, const int* maskColors, bool inlineImg) override;
  void drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                       bool interpolate, Stream* maskStr, int maskWidth, int maskHeight, bool maskInvert,
                       bool maskInterpolate) override;
  void drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                           GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr, int maskWidth,
                           int maskHeight, GfxImageColorMap* maskColorMap, bool maskInterpolate) override;

  void beginTransparencyGroup(GfxState* state, const double* bbox, GfxColorSpace* blendingColorSpace, bool isolated,
                              bool knockout, bool forSoftMask) override;
  void endTransparencyGroup(GfxState* state) override;
  void setSoftMask(GfxState* state, const double* bbox, bool alpha, Function* transferFunc,
                   GfxColor* backdropColor) override;

 private:
  bool Painting() const;
  win16::COLORREF Color(GfxColorSpace* cs, const GfxColor* c, double opacity) const;
  bool Count(size_t segments);
  void AddClip(ClipArea area);
  void Paint(GfxState* state, bool fill, bool evenOdd, bool stroke);
  void FlushText();
  // Places a picture whose unit square the CTM maps onto the page: pixels
  // as rows top-down in image space.
  void PlacePicture(GfxState* state, std::shared_ptr<Picture> pic);
  bool PicturePixels(int width, int height);

  const PdfOptions& options_;
  Drawing& out_;
  GlyphOutlines& glyphs_;
  std::chrono::steady_clock::time_point deadline_;
  std::string failure_;
  std::set<std::string> said_;
  size_t segments_ = 0, pixels_ = 0;

  struct Saved {
    std::shared_ptr<const Clip> clip;
    double fillOpacity;  // a group's own opacity, to be applied to what is in it
  };
  std::shared_ptr<const Clip> clip_;
  std::vector<Saved> saved_;
  struct Group {
    bool softMask;
    double opacity;
  };
  std::vector<Group> groups_;  // open transparency groups
  int maskGroups_ = 0;
  double groupOpacity_ = 1;  // of all the open groups together

  // The glyphs of the string being shown, painted as one shape, and those
  // that add to the clip when the text object ends.
  Shape text_;
  bool textOpen_ = false;
  Path textClip_;
  bool textClips_ = false;
};

}  // namespace lumeric::import::pdf
