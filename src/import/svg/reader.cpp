/*
 * Turns an SVG document into a Drawing measured in millimetres. ReadSvg unpacks, recodes and
 * parses the text, settles namespaces, and hands the root to Reader::Read, which fixes the size
 * and viewport and then walks the tree. Element works out style and matrix for a node and either
 * recurses through groups, uses and nested svgs or builds a path, which EmitShape paints and
 * appends to drawing_. vpW_ and vpH_ hold the size percentages refer to, so whoever changes them
 * restores them after the children. Trouble with one element gives a warning and goes on; a thrown
 * Fail ends the import as an ImportError.
 */
#include "import/svg/reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include "import/svg/clip.h"
#include "import/svg/color.h"
#include "import/svg/conditions.h"
#include "import/svg/encoding.h"
#include "import/svg/entities.h"
#include "import/svg/numbers.h"
#include "import/svg/paint.h"
#include "import/svg/path_data.h"
#include "import/svg/svgz.h"

namespace lumeric::import::svg {

// Takes a path in user units and appends one or more items in millimetres. Plain colours are
// settled here, gradients and patterns go to PaintServer, and markers come last, over the shape.
// The order of the pushes is the order of painting.
void Reader::EmitShape(pugi::xml_node n, Path&& user, const Style& s, const Matrix& ctm, const std::string& label) {
  if (user.subpaths.empty()) return;
  // What is hidden still has its place in a group's bounding box.
  if (!s.visible && !(capture_ && noEffects_)) return;
  // Counted before capture branches off, so captured outlines count as well.
  segments_ += user.segmentCount();
  if (segments_ > opt_.maxDocumentSegments)
    throw Fail{"the drawing has more than " + std::to_string(opt_.maxDocumentSegments) + " path segments"};
  // While capturing, for a clip or a bounding box, the outline is collected and nothing is
  // painted.
  if (capture_) return CaptureShape(n, std::move(user), ctm);
  Shape sh;
  sh.element = label.empty() ? Name(n) : label;
  sh.clip = clip_;
  // Answers whether a plain colour is to be painted and mixes its opacity into out. A server
  // answers false, because PaintServer makes items of its own for it.
  auto paint = [&](const Paint& p, double alpha, COLORREF& out) {
    if (p.kind == Paint::None || p.kind == Paint::Server) return false;
    COLORREF c = p.kind == Paint::Current ? s.color : p.color;
    // Paint that cannot be seen is none: on the material's white it would
    // cover what lies under it, and a stroke would cut.
    double a = alpha * p.alpha * s.opacity;
    if (!(a > 0)) return false;
    // A mask's content is mixed with black instead of white, and in an alpha mask every colour
    // counts as white, leaving opacity alone to matter. White at opacity 0.5 comes out as mid
    // grey.
    if (maskContent_) out = OnBlack(maskAlpha_ ? win16::RGB(255, 255, 255) : c, a);
    else out = OnWhite(c, a);
    return true;
  };
  sh.fill = paint(s.fill, s.fillOpacity, sh.fillColor);
  sh.stroke = paint(s.stroke, s.strokeOpacity, sh.strokeColor) && s.strokeWidth > 0;
  const bool fillServer = s.fill.kind == Paint::Server;
  const bool strokeServer = s.stroke.kind == Paint::Server && s.strokeWidth > 0;
  std::vector<MarkerVertex> vertices;
  const std::string tag = SvgTag(n);
  // Taken now, because further down user is turned into millimetres and moved away.
  if ((!s.markerStart.empty() || !s.markerMid.empty() || !s.markerEnd.empty()) &&
      (tag == "path" || tag == "line" || tag == "polyline" || tag == "polygon" || tag == "rect" || tag == "circle" ||
       tag == "ellipse"))
    vertices = MarkerVertices(user);
  // The box is measured in user units before TransformPath runs, as servers are laid out in the
  // shape's own space.
  Box box;
  if (fillServer || strokeServer || (!vertices.empty() && (s.fill.kind == Paint::Server || s.stroke.kind == Paint::Server)))
    box = PathBox(user);
  if (sh.fill || sh.stroke || fillServer || strokeServer) {
    sh.fillRule = s.fillRule;
    // Widths and dashes are scaled by one number for the whole matrix: under a ctm of scale 3, a
    // width of 2 becomes 6 px, then millimetres.
    double k = ctm.Scale();
    sh.strokeWidth = s.strokeWidth * k * kMmPerPx;
    sh.strokeStyle.join = s.join;
    sh.strokeStyle.cap = s.cap;
    sh.strokeStyle.miterLimit = s.miterLimit;
    for (double d : s.dashes) sh.dashes.push_back(d * k * kMmPerPx);
    sh.dashOffset = s.dashOffset * k * kMmPerPx;
    // Has to come before TransformPath, as it is given the outline in user units together with
    // ctm.
    if (sh.stroke || strokeServer) StrokeGeometry(n, user, s, ctm, sh);
    Matrix toMm = Matrix::Scaling(kMmPerPx, kMmPerPx) * ctm;
    TransformPath(user, toMm);
    sh.path = std::move(user);
    // The server's fill is appended first, so a plain stroke pushed below lies over it.
    if (fillServer) PaintServer(n, sh, s.fill, s.fillOpacity * s.opacity, box, ctm, false, s.strokeWidth);
    if (strokeServer) {
      // Copied before sh is moved into the drawing. The outline has stroke set but no final
      // colour; PaintServer gives each piece its own.
      Shape outline = sh;
      outline.stroke = true;
      outline.fill = false;
      // A plain fill under a server's stroke becomes an item of its own, placed below the stroke.
      if (sh.fill) {
        sh.stroke = false;
        drawing_.items.push_back(std::move(sh));
      }
      PaintServer(n, outline, s.stroke, s.strokeOpacity * s.opacity, box, ctm, true, s.strokeWidth);
    } else if (s.strokeFirst && sh.fill && sh.stroke) {
      // The stroke first, under the fill: two shapes of the one outline.
      Shape fill = sh;
      sh.fill = false;
      fill.stroke = false;
      drawing_.items.push_back(std::move(sh));
      drawing_.items.push_back(std::move(fill));
    } else if (sh.fill || sh.stroke) {
      drawing_.items.push_back(std::move(sh));
    }
  }
  if (!vertices.empty()) Markers(n, vertices, s, ctm, box);
}

// The name without an svg prefix, so svg:rect gives rect. Any other prefix gives an empty string,
// which Element passes over; BindNamespaces relies on that.
std::string SvgTag(pugi::xml_node n) {
  std::string tag = n.name();
  if (size_t colon = tag.find(':'); colon != std::string::npos) {
    if (tag.compare(0, colon, "svg") != 0) return {};
    tag = tag.substr(colon + 1);
  }
  return tag;
}

// Renames elements so that SvgTag can go by name alone: an element bound to SVG loses its prefix,
// and a foreign one that could pass for SVG gets the prefix other. The walk keeps its own stack,
// so deep nesting does not use up the call stack.
void BindNamespaces(pugi::xml_node root) {
  constexpr std::string_view kSvg = "http://www.w3.org/2000/svg";
  // The bindings in force, innermost last (prefix "" for the default
  // namespace); a prefix undeclared is SVG's when it is none or svg, as
  // hand-written drawings take them.
  std::vector<std::pair<std::string_view, std::string_view>> bound;
  struct Visit {
    pugi::xml_node node;
    size_t bindings;  // how many were in force before it
    bool done;
  };
  std::vector<Visit> todo{{root, 0, false}};
  while (!todo.empty()) {
    Visit& v = todo.back();
    // The second meeting with a node, after all below it: its bindings are dropped so that its
    // siblings do not see them.
    if (v.done) {
      bound.resize(v.bindings);
      todo.pop_back();
      continue;
    }
    v.done = true;
    v.bindings = bound.size();
    pugi::xml_node n = v.node;
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      std::string_view name = a.name();
      if (name == "xmlns") bound.emplace_back(std::string_view(), a.value());
      else if (name.substr(0, 6) == "xmlns:") bound.emplace_back(name.substr(6), a.value());
    }
    const std::string_view name = n.name();
    const size_t colon = name.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
    bool svg = prefix.empty() || prefix == "svg";
    // From the innermost binding outwards, so a redeclared prefix hides the outer one.
    for (size_t i = bound.size(); i-- > 0;)
      if (bound[i].first == prefix) {
        svg = bound[i].second == kSvg;
        break;
      }
    // SVG's elements by their own names, any other vocabulary's under a
    // prefix that is not svg, which the reader passes over.
    if (svg && !prefix.empty()) n.set_name(std::string(name.substr(colon + 1)).c_str());
    else if (!svg && (prefix.empty() || prefix == "svg"))
      n.set_name(("other:" + std::string(colon == std::string_view::npos ? name : name.substr(colon + 1))).c_str());
    // Pushed last to first, so the first child comes off the stack first and its whole subtree is
    // finished before the next.
    for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling())
      if (c.type() == pugi::node_element) todo.push_back({c, 0, false});
  }
}

// The CSS property wins over the attribute. Its text is rewritten into the attribute's syntax for
// ParseTransform: translate(10px) rotate(45deg) becomes translate(10) rotate(45).
std::string TransformOf(pugi::xml_node n, const Css& css) {
  auto it = css.find("transform");
  if (it == css.end()) return n.attribute("transform").value();
  // The property's syntax: units on lengths and angles (only px and deg
  // here, which are the attribute's own), "none" for no transform.
  const std::string& v = it->second;
  if (Lower(Trim(v)) == "none") return {};
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // Units are dropped only right after a digit or a point, so the same letters elsewhere stay.
    bool afterNumber = i > 0 && (std::isdigit(static_cast<unsigned char>(v[i - 1])) || v[i - 1] == '.');
    if (afterNumber && v.compare(i, 2, "px") == 0) ++i;
    else if (afterNumber && v.compare(i, 3, "deg") == 0) i += 2;
    else out += v[i];
  }
  return out;
}

std::string TransformOriginOf(pugi::xml_node n, const Css& css) {
  auto it = css.find("transform-origin");
  return it == css.end() ? n.attribute("transform-origin").value() : it->second;
}

// Gives the parent's matrix times the element's own. False means the transform could not be read;
// ctm is then the parent's, and the caller decides whether to go on.
bool ElementCtm(pugi::xml_node n, const Css& css, const Matrix& parentCtm, Matrix& ctm, double vpW, double vpH) {
  ctm = parentCtm;
  if (const std::string t = TransformOf(n, css); !t.empty()) {
    Matrix local;
    if (!ParseTransform(t, local)) return false;
    // The origin's box is the viewport, as for any element without a CSS
    // layout box; one that cannot be read leaves the transform as it is,
    // as CSS drops the declaration.
    PointD o;
    if (const std::string origin = TransformOriginOf(n, css);
        !origin.empty() && ParseTransformOrigin(origin, 0, 0, vpW, vpH, o))
      local = About(local, o);
    // On the right, so the element's own transform acts first and the parent's after it.
    ctm = ctm * local;
  }
  return true;
}

// Visits the images in plain groups before the real walk, computing style and matrix much as
// Element does. Images reached through use, switch or a nested svg are left to that walk.
void Reader::PicturesAhead(pugi::xml_node n, const Style& parent, const Matrix& parentCtm, int depth) {
  if (depth > 64) return;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string tag = SvgTag(c);
    if (tag != "g" && tag != "a" && tag != "image") continue;  // nothing else holds pictures here
    Style s;
    Css css;
    Matrix ctm;
    // No warning here: Element meets the same node later and reports what is wrong.
    if (!ComputeStyle(c, parent, s, css) || !ElementCtm(c, css, parentCtm, ctm, vpW_, vpH_)) continue;
    if (tag == "image") {
      try {
        Image(c, s, ctm);
      } catch (const Fail& f) {
        // A failure must not end the import during this first pass, so its message is kept under
        // the node.
        failedAhead_[c.internal_object()] = f.message;
      } catch (...) {
        // Found again in its turn.
      }
    } else {
      PicturesAhead(c, s, ctm, depth + 1);
    }
  }
}

// Draws the referenced element in the use's place, with the use's style as its parent style. A
// symbol or svg gets a viewport of its own; anything else goes through Element.
void Reader::Use(pugi::xml_node n, const Style& s, const Matrix& ctm, int depth) {
  std::string href = n.attribute("xlink:href").value();
  if (href.empty()) href = n.attribute("href").value();
  // A lone # names nothing and is turned away here together with references to other documents.
  if (href.size() < 2 || href[0] != '#') {
    Warn("use-ext:" + href, Name(n) + " refers to \"" + href + "\", which is not in this drawing; skipped");
    return;
  }
  pugi::xml_node target = FindId(href.substr(1));
  if (!target) {
    Warn("use-missing:" + href, Name(n) + " refers to a missing element " + href + "; skipped");
    return;
  }
  // A use inside what it refers to would hold itself: none of it is drawn,
  // as renderers treat it, not one copy cut short.
  bool inside = false;
  for (pugi::xml_node a = n; a && !inside; a = a.parent()) inside = a == target;
  // The ancestors catch a use inside its own target, useStack_ catches a circle through several
  // uses, and the depth limit bounds long chains that never repeat.
  if (inside || depth > opt_.maxUseDepth || std::find(useStack_.begin(), useStack_.end(), target) != useStack_.end()) {
    Warn("use-loop", Name(n) + " refers to itself through " + href + "; skipped");
    return;
  }
  Matrix m = ctm * Matrix::Translate(Len(n, "x", vpW_, 0, s), Len(n, "y", vpH_, 0, s));
  // From here on each way out has to pop the target again, or later uses of it would be taken for
  // loops.
  useStack_.push_back(target);
  // The use is the context of what it draws.
  Style context = s;
  Box box;
  // The box costs a walk through the target, so it is measured only when the use itself sets a
  // gradient or pattern that its content may take over.
  if ((s.fill.kind == Paint::Server && !s.fill.context) || (s.stroke.kind == Paint::Server && !s.stroke.context)) {
    double b[4];
    // BBox answers x, y, width and height, while Box wants the edges.
    if (BBox(target, s, m, ctm, b)) box = {b[0], b[1], b[0] + b[2], b[1] + b[3]};
  }
  SetContext(s, ctm, box, context);
  std::string tag = target.name();
  if (tag == "symbol" || tag == "svg") {
    // Sizes not given on the use are the full viewport; for an svg target its own width and height
    // are asked first.
    double w = Len(n, "width", vpW_, vpW_, s), h = Len(n, "height", vpH_, vpH_, s);
    if (tag == "svg") {
      if (!*n.attribute("width").value()) w = Len(target, "width", vpW_, vpW_, s);
      if (!*n.attribute("height").value()) h = Len(target, "height", vpH_, vpH_, s);
      // The svg's own place in the use's space.
      m = m * Matrix::Translate(Len(target, "x", vpW_, 0, s), Len(target, "y", vpH_, 0, s));
    }
    Style ss;
    Css css;
    if (ComputeStyle(target, context, ss, css)) {
      Matrix vb;
      std::string why;
      const char* viewBox = target.attribute("viewBox").value();
      if (*viewBox) {
        if (!ViewBoxTransform(viewBox, target.attribute("preserveAspectRatio").value(), w, h, vb, why)) {
          Warn("vb:" + why, why + " (" + Name(target) + "); not drawn");
          useStack_.pop_back();
          return;
        }
      }
      double sw = vpW_, sh = vpH_;
      // Percentages inside refer to the viewBox. This comes after w and h were read, as those are
      // measured in the outer viewport.
      if (*viewBox) {
        std::vector<double> v = NumberList(viewBox);
        vpW_ = v[2];
        vpH_ = v[3];
      }
      // Marks where the content begins, so ClipToViewport limits the new items and not what was
      // drawn earlier. The clip uses m without vb because w and h are in the use's units.
      size_t first = drawing_.items.size();
      Children(target, ss, m * vb, depth + 1);
      if (ClipsOverflow(target)) ClipToViewport(first, m, 0, 0, w, h);
      vpW_ = sw;
      vpH_ = sh;
    }
  } else {
    Element(target, context, m, depth + 1);
  }
  useStack_.pop_back();
}

// Draws one element and what it holds. Checks that can rule it out come first, then style, matrix
// and effects, and then the branch for its tag. A branch that returns early draws nothing.
void Reader::Element(pugi::xml_node n, const Style& parent, const Matrix& parentCtm, int depth) {
  const std::string tag = SvgTag(n);
  if (tag.empty()) return;
  // These draw nothing where they stand. Some are reached by reference instead, as Use does with a
  // symbol.
  static const std::set<std::string> skipped = {"defs", "symbol", "title", "desc", "metadata",
                                                "linearGradient", "radialGradient", "stop", "clipPath",
                                                "mask", "filter", "pattern", "marker", "script", "font",
                                                "font-face", "cursor", "view", "animate", "set",
                                                "animateTransform", "animateColor", "animateMotion", "style"};
  if (skipped.count(tag) || !ConditionsHold(n, opt_.language)) return;
  Style s;
  Css css;
  if (!ComputeStyle(n, parent, s, css)) return;
  Matrix ctm;
  if (!ElementCtm(n, css, parentCtm, ctm, vpW_, vpH_)) {
    // An invalid value is dropped, as CSS drops one: the element is drawn
    // untransformed.
    const std::string t = TransformOf(n, css);
    Warn("transform:" + t, "bad transform=\"" + t + "\" in " + Name(n) + "; ignored");
    ctm = parentCtm;
  }
  if (capture_ && tag == "image") {
    // A picture is no part of a clip path; its box is its place, known
    // without a decode.
    if (noEffects_) {
      double x = Len(n, "x", vpW_, 0, s), y = Len(n, "y", vpH_, 0, s);
      double w = Len(n, "width", vpW_, 0, s), h = Len(n, "height", vpH_, 0, s);
      if (w > 0 && h > 0) {
        Path box;
        // Three lines are well under the limit of 8, so the answers of Line can go unread.
        PathBuilder pb(box, 8);
        pb.Move({x, y});
        pb.Line({x + w, y});
        pb.Line({x + w, y + h});
        pb.Line({x, y + h});
        pb.Close();
        CaptureShape(n, std::move(box), ctm);
      }
    }
    return;
  }
  // Stays alive to the end of the function, so it spans all that the element draws. When it
  // refuses, the element is left out.
  Effects effects(*this, n, parent, s, parentCtm, ctm);
  if (effects.refused()) return;
  Path path;
  PathBuilder b(path, opt_.maxPathSegments);
  auto overflow = [&]() {
    throw Fail{Name(n) + ": a path of more than " + std::to_string(opt_.maxPathSegments) + " segments"};
  };
  if (tag == "g" || tag == "a") {
    Children(n, s, ctm, depth);
  } else if (tag == "switch") {
    // The first child that can be drawn stands for all of them (the others
    // are fallbacks, typically for a foreignObject).
    static const std::set<std::string> drawable = {"g", "a", "switch", "svg", "use", "path", "rect", "circle",
                                                   "ellipse", "line", "polyline", "polygon", "text", "image"};
    // Unknown or unsupported children are stepped over, so a switch with a foreignObject followed
    // by a g draws the g. The search ends there even if that child turns out to draw nothing.
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element || !drawable.count(SvgTag(c)) || !ConditionsHold(c, opt_.language)) continue;
      Element(c, s, ctm, depth);
      break;
    }
  } else if (tag == "svg") {
    double w = Len(n, "width", vpW_, vpW_, s), h = Len(n, "height", vpH_, vpH_, s);
    NestedSvg(n, s, ctm * Matrix::Translate(Len(n, "x", vpW_, 0, s), Len(n, "y", vpH_, 0, s)), depth, w, h);
  } else if (tag == "use") {
    Use(n, s, ctm, depth);
  } else if (tag == "path") {
    std::string why;
    if (!ParsePathData(n.attribute("d").value(), b, why)) {
      // Asked before the warning, because on overflow why is empty and the import ends instead of
      // drawing a cut path.
      if (b.overflow()) overflow();
      Warn("d:" + Name(n), Name(n) + ": " + why + "; drawn up to there");
    }
    EmitShape(n, std::move(path), s, ctm);
  } else if (tag == "rect") {
    double x = Len(n, "x", vpW_, 0, s), y = Len(n, "y", vpH_, 0, s);
    double w = Len(n, "width", vpW_, 0, s), h = Len(n, "height", vpH_, 0, s);
    if (w <= 0 || h <= 0) return;
    bool hasRx = *n.attribute("rx").value(), hasRy = *n.attribute("ry").value();
    double rx = Len(n, "rx", vpW_, 0, s), ry = Len(n, "ry", vpH_, 0, s);
    // One radius given alone serves for both. A rect of 40 by 20 with rx = 15 gets ry = 15, which
    // is then cut to half the height, so its corners are 15 by 10.
    if (hasRx && !hasRy) ry = rx;
    if (hasRy && !hasRx) rx = ry;
    rx = std::clamp(rx, 0.0, w / 2);
    ry = std::clamp(ry, 0.0, h / 2);
    // Each corner is an arc of a quarter turn between two straight edges. With either radius zero
    // the corners are square.
    if (rx > 0 && ry > 0) {
      b.Move({x + rx, y});
      b.Line({x + w - rx, y});
      b.Arc(rx, ry, 0, false, true, {x + w, y + ry});
      b.Line({x + w, y + h - ry});
      b.Arc(rx, ry, 0, false, true, {x + w - rx, y + h});
      b.Line({x + rx, y + h});
      b.Arc(rx, ry, 0, false, true, {x, y + h - ry});
      b.Line({x, y + ry});
      b.Arc(rx, ry, 0, false, true, {x + rx, y});
    } else {
      b.Move({x, y});
      b.Line({x + w, y});
      b.Line({x + w, y + h});
      b.Line({x, y + h});
    }
    b.Close();
    EmitShape(n, std::move(path), s, ctm);
  } else if (tag == "circle" || tag == "ellipse") {
    double cx = Len(n, "cx", vpW_, 0, s), cy = Len(n, "cy", vpH_, 0, s);
    double rx, ry;
    if (tag == "circle") {
      // A percentage of r refers to the viewport's diagonal divided by the root of two: for 300 by
      // 400 that is 500 / 1.414, about 353.6.
      rx = ry = Len(n, "r", std::sqrt((vpW_ * vpW_ + vpH_ * vpH_) / 2), 0, s);
    } else {
      // A radius not given, auto or negative (invalid) takes the other's
      // value, as SVG 2 sizes an ellipse.
      auto radius = [&](const char* name, double percentOf, double& out) {
        // False means the attribute gives no usable radius, even if out was written; the lines
        // below then replace it.
        std::string v = Trim(n.attribute(name).value());
        if (v.empty() || v == "auto") return false;
        out = Len(n, name, percentOf, 0, s);
        return out >= 0;
      };
      bool hasRx = radius("rx", vpW_, rx), hasRy = radius("ry", vpH_, ry);
      if (!hasRx) rx = hasRy ? ry : 0;
      if (!hasRy) ry = hasRx ? rx : 0;
    }
    if (rx <= 0 || ry <= 0) return;
    Ellipse(b, cx, cy, rx, ry);
    EmitShape(n, std::move(path), s, ctm);
  } else if (tag == "line") {
    b.Move({Len(n, "x1", vpW_, 0, s), Len(n, "y1", vpH_, 0, s)});
    b.Line({Len(n, "x2", vpW_, 0, s), Len(n, "y2", vpH_, 0, s)});
    Style ls = s;
    ls.fill = {Paint::None};  // a line has no inside
    EmitShape(n, std::move(path), ls, ctm);
  } else if (tag == "polyline" || tag == "polygon") {
    std::vector<double> v = NumberList(n.attribute("points").value());
    if (v.size() % 2) {
      Warn("points:" + Name(n), Name(n) + ": an odd count of coordinates; the last is ignored");
      v.pop_back();
    }
    // Fewer than two points make no segment.
    if (v.size() < 4) return;
    // Checked ahead of the loop, which does not look at what Line answers. N points make N - 1
    // lines, so a list that passes here fits the builder.
    if (v.size() / 2 > opt_.maxPathSegments) overflow();
    b.Move({v[0], v[1]});
    for (size_t i = 2; i + 1 < v.size(); i += 2) b.Line({v[i], v[i + 1]});
    if (tag == "polygon") b.Close();
    EmitShape(n, std::move(path), s, ctm);
  } else if (tag == "text") {
    Text(n, s, ctm);
  } else if (tag == "image") {
    Image(n, s, ctm);
  } else if (tag == "foreignObject" || tag == "textPath" || tag == "altGlyph") {
    Warn("el:" + tag, "<" + tag + "> is not supported (" + Name(n) + "); skipped");
  } else {
    Warn("el:" + tag, "unknown element <" + tag + "> (" + Name(n) + "); skipped");
  }
}

// Draws the children in a viewport of w by h. The caller has already moved ctm to the svg's corner
// and read w and h against the outer viewport, which has to happen before vpW_ and vpH_ change.
void Reader::NestedSvg(pugi::xml_node n, const Style& s, const Matrix& ctm, int depth, double w, double h) {
  Matrix vb;
  double sw = vpW_, sh = vpH_;
  if (const char* viewBox = n.attribute("viewBox").value(); *viewBox) {
    std::string why;
    if (!ViewBoxTransform(viewBox, n.attribute("preserveAspectRatio").value(), w, h, vb, why)) {
      Warn("vb:" + why, why + " (" + Name(n) + "); not drawn");
      // Nothing has been changed yet, so there is no viewport to restore.
      return;
    }
    std::vector<double> v = NumberList(viewBox);
    vpW_ = v[2];
    vpH_ = v[3];
  } else {
    vpW_ = w;
    vpH_ = h;
  }
  size_t first = drawing_.items.size();
  Children(n, s, ctm * vb, depth);
  // The clip is w by h in the outer units, hence ctm and not ctm * vb.
  if (ClipsOverflow(n)) ClipToViewport(first, ctm, 0, 0, w, h);
  vpW_ = sw;
  vpH_ = sh;
}

// Called before the children, so the fill lies under everything else. A missing, unreadable or
// fully transparent colour adds nothing.
void Reader::Background(pugi::xml_node root, double w, double h) {
  const std::string v = Trim(Declared(root, "background-color"));
  COLORREF c;
  double alpha;
  if (v.empty() || !ParseColor(v, c, alpha) || !(alpha > 0)) return;
  Shape sh;
  sh.element = Name(root) + " (its background-color)";
  sh.fill = true;
  sh.fillColor = OnWhite(c, alpha);
  // The rectangle is in the root's size before the viewBox, so it covers the whole drawing
  // whatever the viewBox shows.
  sh.path = RectPath(Matrix::Scaling(kMmPerPx, kMmPerPx), 0, 0, w, h);
  sh.clip = clip_;
  drawing_.items.push_back(std::move(sh));
  Warn("background", "the drawing's background-color=\"" + v + "\" is engraved as a fill of the whole drawing");
}

// Every style sheet of the document applies, wherever it stands (editors
// put theirs in defs), in document order.
void Reader::ReadStyleSheets(pugi::xml_node root) {
  // A walk through the tree without recursion: down to the first child, else to the next sibling,
  // else up until an ancestor has one.
  pugi::xml_node n = root;
  while (n) {
    if (n.type() == pugi::node_element && SvgTag(n) == "style") {
      std::string type = Lower(Trim(n.attribute("type").value()));
      if (!type.empty() && type != "text/css") {
        Warn("style-type:" + type, "style sheets of type \"" + type + "\" are not read (" + Name(n) + "); skipped");
      } else {
        // A sheet may come in several text and CDATA pieces, with comments between them; they are
        // joined before parsing.
        std::string text;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
          if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
        sheets_.Add(text);
      }
    }
    // The next element in document order.
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    // Climbing stops at the root, which ends the walk; its own siblings are not visited.
    n = n && n != root ? n.next_sibling() : pugi::xml_node();
  }
}

// Sets up size, viewport and matrix, then draws the root's children. Ids and style sheets are
// gathered first, because a reference or rule may stand after the element that needs it. drawing_
// is moved out at the end, so a Reader reads one document.
Drawing Reader::Read(pugi::xml_node root) {
  IndexIds(root);
  ReadStyleSheets(root);
  // The outermost svg: its size in mm is the drawing's size; percentages are
  // of the page.
  double pw = opt_.pageWidth / kMmPerPx, ph = opt_.pageHeight / kMmPerPx;
  Style s;
  const char* wa = root.attribute("width").value();
  const char* ha = root.attribute("height").value();
  const char* viewBox = root.attribute("viewBox").value();
  std::vector<double> vb = NumberList(viewBox);
  double w = 0, h = 0;
  // Answers false when the attribute is missing, so that the size can be worked out below, and
  // throws when it cannot be read.
  auto size = [&](const char* v, const char* name, double pct, double& out) {
    if (!*v) return false;
    if (RootPercent(v, vb, name[0] == 'w' ? 0 : 1, out)) return true;
    if (!Length(v, out, pct, 16)) throw Fail{std::string("bad ") + name + "=\"" + v + "\" on the svg element"};
    return true;
  };
  bool hw = size(wa, "width", pw, w), hh = size(ha, "height", ph, h);
  bool hasVb = *viewBox;
  // Checked before the sizes are derived, as they divide by these numbers.
  if (hasVb && (vb.size() != 4 || !(vb[2] > 0) || !(vb[3] > 0)))
    throw Fail{std::string("viewBox=\"") + viewBox + "\" on the svg element has no area"};
  if (!hw && !hh) {
    if (hasVb) {
      w = vb[2];
      h = vb[3];
    } else {
      Warn("nosize", "the drawing gives no size (no width, height or viewBox); the page size is used");
      w = pw;
      h = ph;
    }
  } else if (!hw) {
    // The missing side follows the viewBox's proportions: height 50 with a viewBox of 200 by 100
    // gives width 100. Without a viewBox it is the page's.
    w = hasVb ? h * vb[2] / vb[3] : pw;
  } else if (!hh) {
    h = hasVb ? w * vb[3] / vb[2] : ph;
  }
  // The finite test catches a size that overflowed, and the upper bound one that is merely far too
  // large.
  double wmm = w * kMmPerPx, hmm = h * kMmPerPx;
  if (!std::isfinite(wmm) || !std::isfinite(hmm) || wmm <= 0 || hmm <= 0 || wmm > kMaxDrawingMm ||
      hmm > kMaxDrawingMm) {
    std::ostringstream os;
    os << "the drawing's size (" << wmm << " x " << hmm << " mm) is absurd";
    throw Fail{os.str()};
  }
  drawing_.width = wmm;
  drawing_.height = hmm;
  Matrix m;
  vpW_ = w;
  vpH_ = h;
  if (hasVb) {
    std::string why;
    if (!ViewBoxTransform(viewBox, root.attribute("preserveAspectRatio").value(), w, h, m, why)) throw Fail{why};
    // From here percentages are of the viewBox, not of the size in pixels.
    vpW_ = vb[2];
    vpH_ = vb[3];
  }
  // A drawing whose conditions fail (systemLanguage) shows nothing, as it
  // would in a browser: said, not an empty job without a word.
  if (!ConditionsHold(root, opt_.language)) {
    Warn("root-conditions", "the drawing's conditions (systemLanguage, requiredExtensions) are not met here; "
                            "nothing of it is drawn");
    return std::move(drawing_);
  }
  Background(root, w, h);
  Style rs;
  Css css;
  if (ComputeStyle(root, s, rs, css)) {
    Matrix local;
    // On the right of the viewBox matrix, so it acts in the viewBox's units. One that cannot be
    // read is passed over.
    if (const char* t = root.attribute("transform").value(); *t && ParseTransform(t, local)) m = m * local;
    if (opt_.pictureRead) {
      // Tells the image code that this is the early pass. Whatever goes wrong in it is dropped,
      // since the real walk below meets the same elements again.
      ahead_ = true;
      try {
        PicturesAhead(root, rs, m, 0);
      } catch (...) {
      }
      ahead_ = false;
    }
    {
      // The block ends the root's effects before the final clip is applied to all items from the
      // first on.
      Effects effects(*this, root, s, rs, Matrix{}, m);
      if (!effects.refused()) Children(root, rs, m, 0);
    }
    // Nothing outside the drawing's own viewport shows.
    ClipToViewport(0, Matrix{}, 0, 0, w, h);
  }
  if (sheets_.exhausted())
    Warn("css-budget", "the style sheets take too long to match; later elements are drawn without them");
  return std::move(drawing_);
}

}  // namespace lumeric::import::svg

namespace lumeric::import {
namespace {

// Lines count from 1: an offset just past the first line break gives 2. A negative offset gives 1,
// and one past the end counts the whole text.
size_t LineOf(const std::string& text, ptrdiff_t offset) {
  if (offset < 0) return 1;
  size_t end = std::min(text.size(), static_cast<size_t>(offset));
  return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(end), '\n'));
}

}  // namespace

using svg::Fail;
using svg::Reader;

// The way in from outside: text goes through unzipping, recoding and entity expansion, each able
// to refuse it, before the parser sees it. Errors come back as an ImportError, including a Fail
// thrown anywhere in the reader.
std::variant<Drawing, ImportError> ReadSvg(const std::string& text, const std::string& baseDir,
                                           const SvgOptions& options) {
  std::string inflated;
  if (svg::IsGzip(text)) {
    std::string why;
    if (!svg::Inflate(text, inflated, options.maxInflatedBytes, why)) return ImportError{why};
  }
  // This and the references below name whichever string holds the latest form without copying it,
  // so those strings have to live as long as source is used.
  const std::string& unzipped = svg::IsGzip(text) ? inflated : text;
  std::string recoded, why;
  const svg::Recoded recode = svg::RecodeToUtf8(unzipped, recoded, why);
  if (recode == svg::Recoded::Failed) return ImportError{why};
  const std::string& input = recode == svg::Recoded::Yes ? recoded : unzipped;
  svg::ExpandedText expanded = svg::ExpandEntities(input, {options.maxEntityText, options.maxEntityNesting});
  if (!expanded.error.empty()) return ImportError{expanded.error + "; refused"};
  const std::string& source = expanded.changed ? expanded.text : input;
  pugi::xml_document doc;
  // Text made only of white space is kept: between two tspans it is the
  // space that parts them.
  pugi::xml_parse_result r = doc.load_buffer(source.data(), source.size(), pugi::parse_default | pugi::parse_ws_pcdata,
                                             recode == svg::Recoded::Yes ? pugi::encoding_utf8 : pugi::encoding_auto);
  if (!r) return ImportError{"line " + std::to_string(LineOf(source, r.offset)) + ": not well-formed XML (" + r.description() + ")"};
  pugi::xml_node root = doc.document_element();
  // Has to run before the name check and the reader, as both go by the names it leaves.
  svg::BindNamespaces(root);
  std::string name = root.name();
  if (name != "svg" && name != "svg:svg") return ImportError{"not an SVG drawing (the document is <" + name + ">)"};
  try {
    Reader reader(baseDir, options);
    Drawing d = reader.Read(root);
    // Put in front, since they arose before the reader's own warnings.
    d.warnings.insert(d.warnings.begin(), expanded.warnings.begin(), expanded.warnings.end());
    return d;
  } catch (const Fail& f) {
    return ImportError{f.message};
  } catch (const std::bad_alloc&) {
    return ImportError{"out of memory"};
  }
}

}  // namespace lumeric::import
