// Internal entities in SVG documents: expanded where they are used, within
// bounds; nothing outside the document is loaded.
#include <gtest/gtest.h>

#include <string>

#include "import/svg.h"
#include "import/svg/entities.h"

namespace lumeric::import {
namespace {

// The namespace of the root is itself an entity, so expansion has to come before the document is
// parsed and recognised as SVG. The fill comes from an entity as well, used inside a style
// attribute.
TEST(SvgEntities, IllustratorHeaderIsRead) {
  auto r = ReadSvg(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<!-- Generator: Adobe Illustrator 24.0.0, SVG Export Plug-In . SVG Version: 6.00 Build 0)  -->\n"
      "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [\n"
      "\t<!ENTITY ns_extend \"http://ns.adobe.com/Extensibility/1.0/\">\n"
      "\t<!ENTITY ns_ai \"http://ns.adobe.com/AdobeIllustrator/10.0/\">\n"
      "\t<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n"
      "\t<!ENTITY ns_xlink \"http://www.w3.org/1999/xlink\">\n"
      "\t<!ENTITY st0 \"fill:#00FF00;\">\n"
      "]>\n"
      "<svg version=\"1.1\" xmlns:x=\"&ns_extend;\" xmlns:i=\"&ns_ai;\" xmlns=\"&ns_svg;\" xmlns:xlink=\"&ns_xlink;\"\n"
      "\t width=\"100px\" height=\"100px\" viewBox=\"0 0 100 100\">\n"
      "<rect id=\"r\" style=\"&st0;\" width=\"10\" height=\"10\"/>\n"
      "</svg>\n",
      ".");
  // The error is fetched only if the check fails, and then the variant does hold one.
  ASSERT_TRUE(std::holds_alternative<Drawing>(r)) << std::get<ImportError>(r).message;
  const Drawing& d = std::get<Drawing>(r);
  EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
  ASSERT_EQ(d.items.size(), 1u);
  // Green can come from nowhere but st0; without the expansion the rect would be black.
  EXPECT_EQ(std::get<Shape>(d.items[0]).fillColor, win16::RGB(0, 255, 0));
  // A line counted after the header is the line in the file.
  auto bad = ReadSvg("<!DOCTYPE svg [\n<!ENTITY a \"b\">\n]>\n<svg xmlns=\"http://www.w3.org/2000/svg\">\n&a;<g>\n</svg>", ".");
  ASSERT_TRUE(std::holds_alternative<ImportError>(bad));
  EXPECT_EQ(std::get<ImportError>(bad).message.substr(0, 7), "line 6:");
}

TEST(SvgEntities, ExpansionAndItsLimits) {
  const std::string dt = "<!DOCTYPE svg [";
  // Each entity holds one reference, so the text stays a single x and depth alone is tested.
  // nest(7) has e7 down to e0 open at once, eight entities, and is allowed; nest(8) has nine.
  auto nest = [](int levels) {  // e1 .. e<levels>, each the one below, e0 text
    std::string s = "<!DOCTYPE a [<!ENTITY e0 \"x\">";
    for (int i = 1; i <= levels; ++i)
      s += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";\">";
    return s + "]><a>&e" + std::to_string(levels) + ";</a>";
  };
  // In attribute values the expansion escapes "<" and the quote that delimits the value: the same
  // entity gives &quot; between double quotes and a bare double quote between single ones. An
  // undeclared reference such as &nope; stays as written. The character reference &#60; in a
  // declared value becomes "<" there, so the entity yields the element i and not text.
  struct Case {
    const char* what;
    std::string in;
    // False both for a text that needed no expansion and for one that was refused.
    bool changed;
    std::string out;  // the text, or a part of the error when error is set
    // These defaults let the ordinary rows end after the text: no error and no warning.
    bool error = false;
    std::string warning = "";
  } cases[] = {
      {"no document type", "<a>&b;</a>", false, ""},
      {"no internal subset", "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"svg11.dtd\"><a/>", false, ""},
      {"a subset without entities", dt + "<!ELEMENT a ANY><!ATTLIST a b CDATA \">\">]><a/>", false, ""},
      {"content is markup", dt + "<!ENTITY e \"<b>x</b>\">]><a>&e;&e;</a>", true, "<a><b>x</b><b>x</b></a>"},
      {"attribute values are data", dt + "<!ENTITY q 'say \"hi\" <now>'>]><a t=\"&q;\" u='&q;'/>", true,
       "<a t=\"say &quot;hi&quot; &lt;now>\" u='say \"hi\" &lt;now>'/>"},
      {"within entities", dt + "<!ENTITY a \"x&b;\"><!ENTITY b \"y\">]><a v=\"&a;\">&a;</a>", true, "<a v=\"xy\">xy</a>"},
      {"the parser's own references", dt + "<!ENTITY e \"x\">]><a>&lt;&#65;&#x42;&nope;&amp;&e;</a>", true,
       "<a>&lt;&#65;&#x42;&nope;&amp;x</a>"},
      {"character references in a value", dt + "<!ENTITY c \"&#65;&#x42;&#60;i/>\">]><a>&c;</a>", true, "<a>AB<i/></a>"},
      {"comments, CDATA and instructions", dt + "<!ENTITY e \"x\">]><a><!--&e;--><![CDATA[&e;]]><?p &e;?></a>", true,
       "<a><!--&e;--><![CDATA[&e;]]><?p &e;?></a>"},
      {"the first declaration binds", dt + "<!ENTITY e \"1\"><!ENTITY e \"2\">]><a>&e;</a>", true, "<a>1</a>"},
      {"line breaks of the declaration kept", "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n<!ENTITY e \"x\">\n]>\n<a>&e;</a>",
       true, "<?xml version=\"1.0\"?>\n\n\n\n<a>x</a>"},
      {"comments and declarations in the subset", dt + "<!-- ]> --><?pi ]>?><!ENTITY e \"x\"><!NOTATION n SYSTEM \"n\">]><a>&e;</a>",
       true, "<a>x</a>"},
      {"external entities are not loaded", dt + "<!ENTITY x SYSTEM \"file:///etc/passwd\"><!ENTITY y \"y\">]><a>&x;&y;</a>",
       true, "<a>y</a>", false, "the external entity &x; (\"file:///etc/passwd\") is not loaded"},
      {"parameter entities are not read", dt + "<!ENTITY % p \"<!ENTITY q 'z'>\"> %p; <!ENTITY y \"y\">]><a>&q;&y;</a>",
       true, "<a>&q;y</a>", false, "parameter entities in the document type are not read"},
      {"an unused loop is harmless", dt + "<!ENTITY a \"&a;\"><!ENTITY b \"b\">]><a>&b;</a>", true, "<a>b</a>"},
      {"eight deep", nest(7), true, "<a>x</a>"},
      {"nine deep", nest(8), false, "entities are nested more than 8 deep", true},
      {"itself", dt + "<!ENTITY a \"x&a;\">]><a>&a;</a>", false, "the entity &a; refers to itself", true},
      {"through another", dt + "<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><a t=\"&a;\"/>", false, "refers to itself", true},
      {"at the size limit", dt + "<!ENTITY a \"0123456789\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><a>&b;</a>", true,
       "<a>012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789</a>"},
      {"past the size limit", dt + "<!ENTITY a \"0123456789\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><a>&b;</a>",
       false, "the entities expand to more than 117 bytes of text (an entity bomb?)", true},
      {"not closed", dt + "<!ENTITY e \"x\"> <!-- ", false, "the document type declaration is not closed", true},
      {"a malformed declaration", dt + "<!ENTITY e>]><a/>", false, "a malformed entity declaration", true},
      {"an unreadable subset", dt + "junk]><a/>", false, "cannot be read", true},
  };
  for (const Case& c : cases) {
    // The size cases: b's own text (27 or 30 bytes) and nine or ten times
    // a's (10) count against the limit, 117 bytes or 130.
    svg::EntityLimits limits;
    // The small limit is chosen by words in the case's name, so renaming those rows would run them
    // with the default limits.
    if (std::string(c.what).find("size limit") != std::string::npos) limits.maxExpanded = 117;
    svg::ExpandedText r = svg::ExpandEntities(c.in, limits);
    EXPECT_EQ(r.changed, c.changed) << c.what;
    // An error replaces the result, so neither text nor warnings are looked at after it.
    if (c.error) {
      EXPECT_NE(r.error.find(c.out), std::string::npos) << c.what << ": got \"" << r.error << "\"";
      continue;
    }
    EXPECT_EQ(r.error, "") << c.what;
    // Without a change the text is not compared; just the flag, the empty error and the warnings
    // count.
    if (c.changed) {
      EXPECT_EQ(r.text, c.out) << c.what;
    }
    if (!c.warning.empty()) {
      // Asks for exactly one, so a repeated warning would fail too, and keeps the index below
      // valid.
      ASSERT_EQ(r.warnings.size(), 1u) << c.what;
      EXPECT_NE(r.warnings[0].find(c.warning), std::string::npos) << c.what << ": " << r.warnings[0];
    } else {
      EXPECT_TRUE(r.warnings.empty()) << c.what;
    }
  }
}

// The growth has to be stopped while expanding, before the parser sees the text.
TEST(SvgEntities, BombsAreRefusedQuickly) {
  // Eight levels of ten references each would make 300 MB.
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
  // Each turn multiplies by ten: lol1 is ten times the three bytes of lol0, and lol7 is ten
  // million times them, 30 MB for each use.
  for (int i = 1; i < 8; ++i) {
    bomb += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) bomb += "&lol" + std::to_string(i - 1) + ";";
    bomb += "\">";
  }
  // Uses the largest entity three times, in a document that is otherwise valid SVG, so the size is
  // what it is refused for.
  bomb += "]><svg xmlns=\"http://www.w3.org/2000/svg\"><text>&lol7;&lol7;&lol7;</text></svg>";
  auto r = ReadSvg(bomb, ".");
  ASSERT_TRUE(std::holds_alternative<ImportError>(r));
  // Also shows that ReadSvg hands the expansion's error on as its own, under the default limit.
  EXPECT_EQ(std::get<ImportError>(r).message, "the entities expand to more than 1 MB of text (an entity bomb?); refused");
}

}  // namespace
}  // namespace lumeric::import
