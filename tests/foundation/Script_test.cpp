// The script tokenizer, the value readers and the colour names.
#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <climits>
#include <string>
#include <vector>

#include "Script.h"
#include "TestHost.h"

namespace {

// A writable copy of a script, sized exactly so that a read past its end is
// caught by the address sanitizer.
struct SText
{
  std::vector<char> mBuf;
  // The cursor points into mBuf, so a copied SText would still scan the buffer of its source. Each
  // test therefore works on the object it built.
  char *mpCursor;
  explicit SText(const std::string &s) : mBuf(s.begin(), s.end())
  {
    // The terminator has to be appended before the cursor is set, since push_back may move the
    // vector's storage and leave an earlier pointer dangling.
    mBuf.push_back(0);
    mpCursor = mBuf.data();
  }
  std::string Rest() const { return mpCursor; }
  bool AtEnd() const { return *mpCursor == 0; }
};

// Words are tried in table order until the entry with the null name. None of these five is the
// start of another, so their order doesn't affect which id a token gets.
const SKeywordDesc kEffectorWords[] = {
  {1, "Layer"}, {2, "Color"}, {3, "Alpha"}, {4, "Map"}, {5, "Sort"}, {0, nullptr},
};

// What one tokenizer call gave back. A null name or value means the token had none, while an empty
// string means it was there with nothing in it, as in "Alpha =".
struct SScriptResult
{
  int mId;
  const char *mName;
  const char *mValue;
};

SScriptResult Next(SText &t, const SKeywordDesc *table = kEffectorWords)
{
  // Both outputs start at a marker text, so a call that fails to set them shows up as "untouched"
  // and is not mistaken for a null result.
  char *name = (char *)"untouched", *value = (char *)"untouched";
  int id = gfGetKeyword(&t.mpCursor, table, &name, &value);
  return {id, name, value};
}

// Building a std::string from a null pointer is undefined, so null becomes a visible word that the
// tables can list and that stays distinct from an empty string.
std::string Str(const char *s) { return s ? std::string(s) : std::string("<null>"); }

} // namespace

// Tests in this fixture share the tokenizer's globals and the host's log. The globals are cleared
// after each test because gpScriptFirstFault may point into the buffer of an SText that is gone by
// then.
class Script : public HostTest
{
protected:
  void TearDown() override
  {
    gScriptContext = nullptr;
    gpScriptFirstFault = nullptr;
    HostTest::TearDown();
  }
  // Returns the host's own list and not a copy, so clearing it between rows really empties the
  // log.
  std::vector<CHostLog::SEntry> &Log() { return host().mLog.mEntries; }
};

// Each text holds no token at all. It is scanned twice: the first call must run to the terminator,
// and the second must report the end again without moving or logging anything more. The nested row
// works by depth: two openings need two closings before the comment is over.
TEST_F(Script, EndOfTextThroughBlanksAndComments)
{
  const char *kOpen = "Comment not closed before the end of the script text\n";
  struct
  {
    const char *text;
    const char *logged; // the one level-3 line, or null for none
  } table[] = {
    {"", nullptr},
    {"   \t\r\n  ", nullptr},
    {"; only a note", nullptr},
    {"// a note\n\n; another\n", nullptr},
    {"/* block */", nullptr},
    {"/* a /* b */ c */\n", nullptr},
    {"\x80\xff  \x01", nullptr},
    {"/* never closed", kOpen},
    {"  // last line without newline", nullptr},
  };
  for (auto &row : table) {
    // Entries pile up across rows, so without this the count of one line below would include the
    // messages of earlier rows.
    Log().clear();
    SText t(row.text);
    EXPECT_EQ(Next(t).mId, KW_END) << row.text;
    EXPECT_TRUE(t.AtEnd()) << row.text;
    EXPECT_EQ(Next(t).mId, KW_END) << row.text;
    if (!row.logged) {
      EXPECT_TRUE(Log().empty()) << row.text << host().mLog.mfAll();
      continue;
    }
    ASSERT_EQ(Log().size(), 1u) << row.text << host().mLog.mfAll();
    EXPECT_EQ(Log()[0].mKind, CHostLog::LK_Log) << row.text;
    EXPECT_EQ(Log()[0].mLevel, 3) << row.text;
    EXPECT_EQ(Log()[0].mText, row.logged) << row.text;
  }
}

// These cover the awkward closings: an empty block comment, a star just before the closing pair,
// and two closings with nothing between them. High bytes ahead of the word are passed over like
// blanks. Id 2 with value "Red" proves that the scan resumed exactly at the keyword.
TEST_F(Script, CommentsBeforeAKeyword)
{
  const char *texts[] = {
    "; note\nColor = Red", "// note\nColor = Red", "/* a /* b */ c */\nColor = Red",
    "/**/Color = Red", "/* x **/ Color = Red", "/* a /* b */*/ Color = Red",
    "\x90\xa0 Color = Red",
  };
  for (const char *s : texts) {
    SText t(s);
    SScriptResult r = Next(t);
    EXPECT_EQ(r.mId, 2) << s;
    EXPECT_EQ(Str(r.mValue), "Red") << s;
    EXPECT_EQ(Str(r.mName), "<null>") << s;
  }
  // One level closed of two: the comment runs to the end of the text.
  Log().clear();
  // The depth goes 1, 2, then back to 1, so "Color = Red" is still inside the comment and no
  // keyword is found.
  SText open("/* a /* b */ Color = Red");
  EXPECT_EQ(Next(open).mId, KW_END);
  ASSERT_EQ(Log().size(), 1u) << host().mLog.mfAll();
  EXPECT_EQ(Log()[0].mKind, CHostLog::LK_Log);
  EXPECT_EQ(Log()[0].mLevel, 3);
  EXPECT_EQ(Log()[0].mText, "Comment not closed before the end of the script text\n");
}

// The first entry that is a prefix of the text wins, even when a longer one follows. A table with
// words such as Blend and BlendFunc must therefore list the longer one first.
TEST_F(Script, PrefixMatchInTableOrder)
{
  const SKeywordDesc shortFirst[] = {{1, "Blend"}, {2, "BlendFunc"}, {0, nullptr}};
  const SKeywordDesc longFirst[] = {{2, "BlendFunc"}, {1, "Blend"}, {0, nullptr}};
  SText a("BlendFunc = x");
  EXPECT_EQ(Next(a, shortFirst).mId, 1);
  // Only the five letters of "Blend" were consumed. The leftover "Func = x" would be read as the
  // next token, which is how a wrongly ordered table shows itself.
  EXPECT_EQ(a.Rest(), "Func = x");
  SText b("BlendFunc = x");
  SScriptResult r = Next(b, longFirst);
  EXPECT_EQ(r.mId, 2);
  EXPECT_EQ(Str(r.mValue), "x");
  // Case does not matter, and the text need not end where the word ends.
  SText c("layers");
  EXPECT_EQ(Next(c).mId, 1);
  EXPECT_EQ(c.Rest(), "s");
}

// A token is a word, then an optional quoted name, then an optional value, bracketed or assigned.
// Brackets of the same kind nest, and the outer pair is stripped with the inner blanks kept. A
// bracket inside a quoted name is plain text, so 'a(b' opens nothing.
TEST_F(Script, NamesAndValues)
{
  struct
  {
    const char *text;
    int id;
    // The rest shows what was consumed. After a closing bracket the cursor stops right behind it,
    // leaving " Sort" with its blank; an assigned word also uses up the one byte that ended it,
    // leaving "Sort". In the row with high bytes, 0xC3 ends the value and is used up, while 0xAF
    // remains.
    const char *name, *value, *rest;
  } table[] = {
    {"Layer 'Base' { Map = a }", 1, "Base", " Map = a ", ""},
    {"Layer ( x ( y ) z )", 1, "<null>", " x ( y ) z ", ""},
    {"Layer { a { b } c } Sort", 1, "<null>", " a { b } c ", " Sort"},
    {"Alpha =", 3, "<null>", "", ""},
    {"Alpha = 0.5 Sort", 3, "<null>", "0.5", "Sort"},
    {"Alpha=\t0.5\nSort", 3, "<null>", "0.5", "Sort"},
    {"Map 'a(b' = tex/wall", 4, "a(b", "tex/wall", ""},
    {"Map = na\xc3\xafve", 4, "<null>", "na", "\xaf" "ve"},
    {"Sort\n", 5, "<null>", "<null>", ""},
    {"Sort 'it'", 5, "it", "<null>", ""},
    {"Layer ()", 1, "<null>", "", ""},
  };
  for (auto &row : table) {
    SText t(row.text);
    SScriptResult r = Next(t);
    EXPECT_EQ(r.mId, row.id) << row.text;
    EXPECT_EQ(Str(r.mName), row.name) << row.text;
    EXPECT_EQ(Str(r.mValue), row.value) << row.text;
    EXPECT_EQ(t.Rest(), row.rest) << row.text;
  }
}

// With the closing mark absent, everything up to the terminator becomes the name or value, and the
// token still keeps its id. In the third row two brackets open and one closes, so the inner pair
// stays in the value. An unclosed name swallows the text where a value could stand, hence the null
// value there.
TEST_F(Script, UnclosedQuoteAndBracketTakeTheRest)
{
  struct
  {
    const char *text, *name, *value, *logged;
  } table[] = {
    {"Layer 'Base", "Base", "<null>", "Missing closing ''' before the end of the script text\n"},
    {"Layer { Map = a", "<null>", " Map = a", "Missing closing '}' before the end of the script text\n"},
    {"Layer ( a ( b )", "<null>", " a ( b )", "Missing closing ')' before the end of the script text\n"},
    {"Layer 'x' {", "x", "", "Missing closing '}' before the end of the script text\n"},
  };
  for (auto &row : table) {
    Log().clear();
    SText t(row.text);
    SScriptResult r = Next(t);
    EXPECT_EQ(r.mId, 1) << row.text;
    EXPECT_EQ(Str(r.mName), row.name) << row.text;
    EXPECT_EQ(Str(r.mValue), row.value) << row.text;
    EXPECT_TRUE(t.AtEnd()) << row.text;
    ASSERT_EQ(Log().size(), 1u) << row.text << host().mLog.mfAll();
    EXPECT_EQ(Log()[0].mKind, CHostLog::LK_Log) << row.text;
    EXPECT_EQ(Log()[0].mLevel, 3) << row.text;
    EXPECT_EQ(Log()[0].mText, row.logged) << row.text;
    // The cursor rests on the terminator, so the caller's loop ends normally after the damaged
    // token.
    EXPECT_EQ(Next(t).mId, KW_END);
  }
}

// Skipping stops in front of the newline, not behind it. The next call passes the newline as a
// blank, so only the faulty line is lost and Color on the line below is still read.
TEST_F(Script, UnlistedTokenIsLoggedAndItsLineSkipped)
{
  SText t("Bogus line here\nColor = Blue");
  // Null is the marker here: an unlisted token must leave both outputs as the caller set them, so
  // callers can't rely on them after KW_UNLISTED.
  char *name = nullptr, *value = nullptr;
  EXPECT_EQ(gfGetKeyword(&t.mpCursor, kEffectorWords, &name, &value), KW_UNLISTED);
  EXPECT_EQ(name, nullptr); // untouched
  EXPECT_EQ(t.Rest(), "\nColor = Blue");
  // One line for the token plus one for each of the five table words. This has to be an ASSERT
  // because the loop below indexes up to entry 5.
  ASSERT_EQ(Log().size(), 6u);
  EXPECT_EQ(Log()[0].mLevel, 3);
  EXPECT_EQ(Log()[0].mText, "Found token 'Bogus line here' which was not one of the list (Skipping).\n");
  const char *words[] = {"Layer", "Color", "Alpha", "Map", "Sort"};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(Log()[1 + i].mLevel, 16);
    EXPECT_EQ(Log()[1 + i].mText, std::string("    ") + words[i] + "\n");
  }
  SScriptResult r = Next(t);
  EXPECT_EQ(r.mId, 2);
  EXPECT_EQ(Str(r.mValue), "Blue");
}

TEST_F(Script, UnlistedTokenCutTo67AndPercentLoggedAsText)
{
  std::string longLine(200, 'x');
  // Six characters replace six, so the length stays 200 and the expected cut is these six plus 61
  // of the x's. If the token were used as a format string, the logged text would differ or the
  // call could crash.
  longLine.replace(0, 6, "%s%n%x");
  SText t(longLine);
  // When a context is set it is logged first, at level 17, which moves the token's message to
  // entry 1. Its percent signs must come through unchanged as well.
  gScriptContext = "Effector '%s%n' in file 100%.des\n";
  EXPECT_EQ(Next(t).mId, KW_UNLISTED);
  EXPECT_TRUE(t.AtEnd());
  ASSERT_GE(Log().size(), 2u);
  EXPECT_EQ(Log()[0].mLevel, 17);
  EXPECT_EQ(Log()[0].mText, gScriptContext);
  EXPECT_EQ(Log()[1].mText, "Found token '" + longLine.substr(0, 67) + "' which was not one of the list (Skipping).\n");
  EXPECT_EQ(Next(t).mId, KW_END);
}

// A token from a damaged file: bytes outside printable ASCII are shown as
// \xNN (the log stays text), a line's closing carriage return is left out,
// and the cut to 67 bytes is of the file's bytes.
TEST_F(Script, UnlistedTokenShowsItsControlBytesEscaped)
{
  const struct
  {
    std::string mText, mShown;
  } rows[] = {
      {"Bo\x01gus\tline\x7f\xe9\r\nColor = Blue", "Bo\\x01gus\\x09line\\x7f\\xe9"},
      {"FogOnlyy y\r\n", "FogOnlyy y"},
      {"A" + std::string(69, '\x02'), [] {
         std::string s = "A";
         // The text has 70 bytes, of which 67 are kept: the "A" and 66 control bytes. Each is
         // shown as four characters, so the message holds 265 characters of token. Cutting after
         // the escaping would give far fewer.
         for (int i = 0; i < 66; i++)
           s += "\\x02";
         return s;
       }()},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.mShown);
    Log().clear();
    SText t(row.mText);
    EXPECT_EQ(Next(t).mId, KW_UNLISTED);
    ASSERT_GE(Log().size(), 1u);
    EXPECT_EQ(Log()[0].mText, "Found token '" + row.mShown + "' which was not one of the list (Skipping).\n");
  }
}

// The tokenizer's first fault in a text is noted where it lies: an
// unlisted token's line, an unclosed bracket's opening, an unclosed
// comment's start; a later fault leaves the first as it was.
TEST_F(Script, TheFirstFaultIsNotedWhereItLies)
{
  const struct
  {
    const char *mText;
    // Offset in bytes from the start of the text. "Color = Red\n" is 12 bytes long, so "Bogus" in
    // the first row lies at 12; in the second row the bracket after "Layer " lies at 6.
    size_t mAt;
  } rows[] = {
      {"Color = Red\nBogus\nLayer { x }", 12},
      {"Layer { Map = a\nColor = Red", 6},
      {"Color = Red /* open\nLayer", 12},
      {"Bogus\nAlso bogus", 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.mText);
    SText t(row.mText);
    // A fault already noted is never replaced, so the pointer must be cleared before each text.
    // Otherwise it would keep pointing into the previous row's buffer.
    gpScriptFirstFault = nullptr;
    // The scan goes on through the faults to the end, which gives a later fault the chance to
    // overwrite the first, as in the row with two unlisted lines.
    while (Next(t).mId != KW_END) {
    }
    ASSERT_NE(gpScriptFirstFault, nullptr);
    EXPECT_EQ((size_t)(gpScriptFirstFault - t.mBuf.data()), row.mAt);
  }
  SText good("Color = Red\nLayer { Map = a }");
  gpScriptFirstFault = nullptr;
  while (Next(good).mId != KW_END) {
  }
  EXPECT_EQ(gpScriptFirstFault, nullptr);
}

// With an empty table even a real keyword is unlisted, and only the token's own line is logged. A
// text that stops inside a word, "Lay" for "Layer", is no match either: the comparison has to end
// at the terminator and not read on.
TEST_F(Script, EmptyTableAndEndOfTextMidToken)
{
  const SKeywordDesc none[] = {{0, nullptr}};
  SText a("Layer");
  EXPECT_EQ(Next(a, none).mId, KW_UNLISTED);
  ASSERT_EQ(Log().size(), 1u); // no words to list
  EXPECT_EQ(Log()[0].mLevel, 3);
  EXPECT_EQ(Log()[0].mText, "Found token 'Layer' which was not one of the list (Skipping).\n");
  EXPECT_EQ(Next(a, none).mId, KW_END);
  Log().clear();
  SText b("Lay");
  EXPECT_EQ(Next(b).mId, KW_UNLISTED);
  EXPECT_TRUE(b.AtEnd());
  ASSERT_EQ(Log().size(), 6u); // the token, then the five words
  EXPECT_EQ(Log()[0].mLevel, 3);
  EXPECT_EQ(Log()[0].mText, "Found token 'Lay' which was not one of the list (Skipping).\n");
  // A null text is treated as already finished. The outputs are left uninitialised because they
  // are not read afterwards.
  char *null = nullptr;
  char *n, *v;
  EXPECT_EQ(gfGetKeyword(&null, kEffectorWords, &n, &v), KW_END);
}

// Control characters and bytes such as 0x85 are skipped even though the given set holds only a
// blank; 0x7F stops the scan. Comment skipping passes any run of notes with the blanks between
// them, but does nothing when the cursor stands on other text.
TEST_F(Script, SkipHelpers)
{
  SText a("  \t\x7f\x85 x");
  gfSkipChars(&a.mpCursor, " ");
  EXPECT_EQ(a.Rest(), "\x7f\x85 x"); // 127 is neither a control character nor a blank here
  SText b("\x85 x");
  gfSkipChars(&b.mpCursor, " ");
  EXPECT_EQ(b.Rest(), "x");
  SText c("; one\n// two\n  /* three */  x");
  gfSkipComments(&c.mpCursor);
  EXPECT_EQ(c.Rest(), "x");
  SText d("x ; not at the cursor");
  gfSkipComments(&d.mpCursor);
  EXPECT_EQ(d.Rest(), "x ; not at the cursor");
}

// These helpers act only at the cursor: without the opening mark there, the result is null and the
// cursor stays. When the opening and closing marks are the same there is no nesting, so a doubled
// quote is an end followed by a new start, not an escaped quote.
TEST_F(Script, BracketAndAssignedHelpers)
{
  SText a("x(1)");
  EXPECT_EQ(gfGetBracketed(&a.mpCursor, '(', ')'), nullptr);
  EXPECT_EQ(a.Rest(), "x(1)");
  SText b("'it''s'");
  EXPECT_EQ(Str(gfGetBracketed(&b.mpCursor, '\'', '\'')), "it");
  EXPECT_EQ(b.Rest(), "'s'");
  SText c("=   word\x80rest");
  EXPECT_EQ(Str(gfGetAssignedValue(&c.mpCursor)), "word");
  EXPECT_EQ(c.Rest(), "rest");
  // Nothing follows the sign, so the value is empty but not null, and the cursor must not step
  // beyond the terminator.
  SText d("=");
  EXPECT_EQ(Str(gfGetAssignedValue(&d.mpCursor)), "");
  EXPECT_TRUE(d.AtEnd());
}

// The whole text has to equal one of the accepted words, with case ignored. There is no number
// parsing or trimming, which is why "1 ", "01", "2" and "1.0" are all false, as are empty and null
// texts.
TEST(ScriptValues, Bool)
{
  struct
  {
    const char *text;
    int value;
  } table[] = {
    {"TRUE", 1}, {"yes", 1}, {"YES", 1}, {"On", 1}, {"1", 1}, {"true", 1},
    {"1 ", 0},   {"01", 0},  {"y", 0},   {"0", 0},  {"no", 0}, {"2", 0}, {"1.0", 0}, {"", 0}, {nullptr, 0},
  };
  for (auto &row : table)
    EXPECT_EQ(gfGetBool(row.text), row.value) << Str(row.text);
}

// The two readers can disagree on the same text. The integer reader takes a leading zero as octal,
// so "010" is 8 but 10 as a float, and it stops at an exponent, so "3e2" is 3 but 300 as a float.
// Both accept hexadecimal and ignore what follows the number.
TEST(ScriptValues, NumbersAndVectors)
{
  struct
  {
    const char *text;
    float f;
    int i;
  } table[] = {
    {"1.5", 1.5f, 1},  {"  -2", -2, -2}, {"0x1F", 31, 31}, {"010", 10, 8}, {"3e2", 300, 3},
    {"abc", 0, 0},     {"", 0, 0},       {nullptr, 0, 0}, {"7 8", 7, 7},  {"-0x10", -16, -16},
  };
  for (auto &row : table) {
    EXPECT_EQ(gfGetFloat(row.text), row.f) << Str(row.text);
    EXPECT_EQ(gfGetInt(row.text), row.i) << Str(row.text);
  }

  // Past the range a number stands at the limit instead of wrapping; the
  // words inf and nan are no number.
  struct
  {
    const char *text;
    float f;
    // Eight hexadecimal digits are taken as a 32-bit pattern, so 0xFFFFFFFF gives -1, while one
    // digit more is out of range and gives INT_MAX. The float column shows rounding: 2147483647
    // has no exact float and becomes 2147483648.
    int i;
  } limits[] = {
    {"4294967296", 4294967296.0f, INT_MAX}, {"-4294967296", -4294967296.0f, INT_MIN},
    {"99999999999999999999", 1e20f, INT_MAX}, {"0xFFFFFFFF", 4294967296.0f, -1},
    {"0x100000000", 4294967296.0f, INT_MAX}, {"2147483647", 2147483648.0f, INT_MAX},
    {"-2147483648", -2147483648.0f, INT_MIN}, {"1e39", FLT_MAX, 1},
    {"-1e39", -FLT_MAX, -1}, {"inf", 0, 0}, {"nan", 0, 0},
  };
  for (auto &row : limits) {
    EXPECT_EQ(gfGetFloat(row.text), row.f) << Str(row.text);
    EXPECT_EQ(gfGetInt(row.text), row.i) << Str(row.text);
  }

  struct
  {
    const char *text;
    int count;
    // The value 9 marks a component that was not written. Reading stops at the first thing that is
    // no number, so "x 1 2" gives none and "1 1e39 nan" gives two, and a fourth number is ignored.
    float v[3];
  } vectors[] = {
    {"1 1e39 nan", 2, {1, FLT_MAX, 9}},
    {"1 2 3", 3, {1, 2, 3}},   {"  4.5 -1", 2, {4.5f, -1, 9}}, {"7", 1, {7, 9, 9}},
    {"x 1 2", 0, {9, 9, 9}},   {"", 0, {9, 9, 9}},            {"   ", 0, {9, 9, 9}},
    {"1 2 3 4", 3, {1, 2, 3}}, {nullptr, 0, {9, 9, 9}},
  };
  for (auto &row : vectors) {
    SVector3 v(9, 9, 9);
    EXPECT_EQ(gfGetVector(row.text, &v), row.count) << Str(row.text);
    EXPECT_EQ(v, SVector3(row.v[0], row.v[1], row.v[2])) << Str(row.text);
    float f[3] = {9, 9, 9};
    EXPECT_EQ(gfGetVector(row.text, f), row.count);
  }
}

// Text is either a colour name with an optional factor or a list of up to four numbers. The factor
// scales red, green and blue but not alpha, and the result is not clamped: Gold * 2 has a red of
// 408 / 255. Listed numbers are clamped to 0..1 and missing ones become 1. An unknown name gives
// 1, 1, 1, 1, which differs from the named White at 252 / 255.
TEST(ScriptValues, Color)
{
  const float w = 252 / 255.0f;
  struct
  {
    const char *text;
    float r, g, b, a;
  } table[] = {
    {nullptr, w, w, w, 1},
    {"red", 1, 0, 0, 1},
    {"WHITE", w, w, w, 1},
    {"Gold * 2", 204 * 2 / 255.0f, 127 * 2 / 255.0f, 50 * 2 / 255.0f, 1},
    {"Red*0.5", 0.5f, 0, 0, 1},
    {"Red  *  0.5", 0.5f, 0, 0, 1},
    {"Red *nan", 1, 0, 0, 1},
    {"Nonsense", 1, 1, 1, 1},
    {"Red 0.5", 1, 1, 1, 1}, // the whole text is the name
    {"0.5", 0.5f, 1, 1, 1},
    {"0.2 0.4", 0.2f, 0.4f, 1, 1},
    {"0.1 0.2 0.3", 0.1f, 0.2f, 0.3f, 1},
    {"2 -1 0.5 0.5", 1, 0, 0.5f, 0.5f},
    {"0.25 nan", 0.25f, 0, 1, 1},
    {"-", 1, 1, 1, 1},
  };
  for (auto &row : table) {
    // No row expects 7, so a component that the reader leaves alone fails the comparison.
    SColorF c(7, 7, 7, 7);
    gfGetColor(row.text, &c);
    EXPECT_FLOAT_EQ(c.r, row.r) << Str(row.text);
    EXPECT_FLOAT_EQ(c.g, row.g) << Str(row.text);
    EXPECT_FLOAT_EQ(c.b, row.b) << Str(row.text);
    EXPECT_FLOAT_EQ(c.a, row.a) << Str(row.text);
  }
  // Blank text keeps the colour, clamped.
  SColorF c(0.5f, 2, -1, 0.25f);
  gfGetColor("   ", &c);
  EXPECT_EQ(c, SColorF(0.5f, 1, 0, 0.25f));
  // A name longer than the name buffer matches nothing, with or without a factor.
  std::string longName = "Red" + std::string(300, 'd');
  gfGetColor(longName.c_str(), &c);
  EXPECT_EQ(c, SColorF(1, 1, 1, 1));
  gfGetColor((longName + "*0.5").c_str(), &c);
  EXPECT_EQ(c, SColorF(1, 1, 1, 1));
}

TEST(ScriptValues, ColorTable)
{
  int rows = 0;
  // The table ends at a row with a null name, which isn't counted in NUM_COLOR_NAMES.
  while (gColorNames[rows].mName)
    rows++;
  EXPECT_EQ(rows, NUM_COLOR_NAMES);
  for (int i = 0; i < rows; i++) {
    const SColorName &row = gColorNames[i];
    std::string upper = row.mName;
    // The cast matters because toupper is undefined for negative values other than EOF, and char
    // may be signed.
    for (char &ch : upper)
      ch = (char)toupper((unsigned char)ch);
    for (const std::string &name : {std::string(row.mName), upper}) {
      // Alpha starts at 0 so that even Black, whose other components are 0 too, shows whether the
      // lookup wrote the colour.
      SColorF c(0, 0, 0, 0);
      gfGetColor(name.c_str(), &c);
      // Also catches two rows sharing a name but not a colour, since one lookup can't return both.
      EXPECT_EQ(c, row.mColor) << name;
    }
    EXPECT_EQ(row.mColor.a, 1.0f) << row.mName;
  }
  // Every row, in order, as the colour table gives it (r, g, b; a is 1).
  struct
  {
    const char *name;
    float r, g, b;
  } const table[] = {
      {"Aquamarine", 112 / 255.0f, 219 / 255.0f, 147 / 255.0f},
      {"Black", 0, 0, 0},
      {"Blue", 0, 0, 255 / 255.0f},
      {"BlueViolet", 159 / 255.0f, 95 / 255.0f, 159 / 255.0f},
      {"Brown", 165 / 255.0f, 42 / 255.0f, 42 / 255.0f},
      {"CadetBlue", 95 / 255.0f, 159 / 255.0f, 159 / 255.0f},
      {"Coral", 255 / 255.0f, 127 / 255.0f, 0},
      {"CornflowerBlue", 66 / 255.0f, 66 / 255.0f, 111 / 255.0f},
      {"Cyan", 0, 255 / 255.0f, 255 / 255.0f},
      {"DarkGreen", 47 / 255.0f, 79 / 255.0f, 47 / 255.0f},
      {"DarkOliveGreen", 79 / 255.0f, 79 / 255.0f, 47 / 255.0f},
      {"DarkOrchild", 153 / 255.0f, 50 / 255.0f, 204 / 255.0f},
      {"DarkSlateBlue", 107 / 255.0f, 35 / 255.0f, 142 / 255.0f},
      {"DarkSlateGray", 47 / 255.0f, 79 / 255.0f, 79 / 255.0f},
      {"DarkSlateGrey", 47 / 255.0f, 79 / 255.0f, 79 / 255.0f},
      {"DarkTurquoise", 112 / 255.0f, 147 / 255.0f, 219 / 255.0f},
      {"DarkWood", 0.05f, 0.01f, 0.005f},
      {"DimGray", 84 / 255.0f, 84 / 255.0f, 84 / 255.0f},
      {"DimGrey", 84 / 255.0f, 84 / 255.0f, 84 / 255.0f},
      {"FireBrick", 0.9f, 0.4f, 0.3f},
      {"ForestGreen", 35 / 255.0f, 142 / 255.0f, 35 / 255.0f},
      {"Gold", 204 / 255.0f, 127 / 255.0f, 50 / 255.0f},
      {"Goldenrod", 219 / 255.0f, 219 / 255.0f, 112 / 255.0f},
      {"Gray", 192 / 255.0f, 192 / 255.0f, 192 / 255.0f},
      {"Green", 0, 255 / 255.0f, 0},
      {"GreenYellow", 147 / 255.0f, 219 / 255.0f, 112 / 255.0f},
      {"Grey", 192 / 255.0f, 192 / 255.0f, 192 / 255.0f},
      {"IndianRed", 79 / 255.0f, 47 / 255.0f, 47 / 255.0f},
      {"Khaki", 159 / 255.0f, 159 / 255.0f, 95 / 255.0f},
      {"LightBlue", 191 / 255.0f, 216 / 255.0f, 216 / 255.0f},
      {"LightGray", 168 / 255.0f, 168 / 255.0f, 168 / 255.0f},
      {"LightGrey", 168 / 255.0f, 168 / 255.0f, 168 / 255.0f},
      {"LightSteelBlue", 143 / 255.0f, 143 / 255.0f, 188 / 255.0f},
      {"LightWood", 0.6f, 0.24f, 0.1f},
      {"LimeGreen", 50 / 255.0f, 204 / 255.0f, 50 / 255.0f},
      {"Magenta", 255 / 255.0f, 0, 255 / 255.0f},
      {"Maroon", 142 / 255.0f, 35 / 255.0f, 107 / 255.0f},
      {"MedianWood", 0.3f, 0.12f, 0.03f},
      {"MediumAquamarine", 50 / 255.0f, 204 / 255.0f, 153 / 255.0f},
      {"MediumBlue", 50 / 255.0f, 50 / 255.0f, 204 / 255.0f},
      {"MediumForestGreen", 107 / 255.0f, 142 / 255.0f, 35 / 255.0f},
      {"MediumGoldenrod", 234 / 255.0f, 234 / 255.0f, 173 / 255.0f},
      {"MediumOrchid", 147 / 255.0f, 112 / 255.0f, 219 / 255.0f},
      {"MediumSeaGreen", 66 / 255.0f, 111 / 255.0f, 66 / 255.0f},
      {"MediumSlateBlue", 127 / 255.0f, 0, 255 / 255.0f},
      {"MediumSpringGreen", 127 / 255.0f, 255 / 255.0f, 0},
      {"MediumTurquoise", 112 / 255.0f, 219 / 255.0f, 219 / 255.0f},
      {"MediumVioletRed", 219 / 255.0f, 112 / 255.0f, 147 / 255.0f},
      {"MidnightBlue", 47 / 255.0f, 47 / 255.0f, 79 / 255.0f},
      {"Navy", 35 / 255.0f, 35 / 255.0f, 142 / 255.0f},
      {"NavyBlue", 35 / 255.0f, 35 / 255.0f, 142 / 255.0f},
      {"Orange", 204 / 255.0f, 50 / 255.0f, 50 / 255.0f},
      {"OrangeRed", 0, 0, 127 / 255.0f},
      {"Orchid", 219 / 255.0f, 112 / 255.0f, 219 / 255.0f},
      {"PaleGreen", 143 / 255.0f, 188 / 255.0f, 143 / 255.0f},
      {"Pink", 188 / 255.0f, 143 / 255.0f, 143 / 255.0f},
      {"Plum", 234 / 255.0f, 173 / 255.0f, 234 / 255.0f},
      {"Red", 255 / 255.0f, 0, 0},
      {"Salmon", 111 / 255.0f, 66 / 255.0f, 66 / 255.0f},
      {"SeaGreen", 35 / 255.0f, 142 / 255.0f, 107 / 255.0f},
      {"Sienna", 142 / 255.0f, 107 / 255.0f, 35 / 255.0f},
      {"SkyBlue", 50 / 255.0f, 153 / 255.0f, 204 / 255.0f},
      {"SlateBlue", 0, 127 / 255.0f, 255 / 255.0f},
      {"SpringGreen", 0, 255 / 255.0f, 127 / 255.0f},
      {"SteelBlue", 35 / 255.0f, 107 / 255.0f, 142 / 255.0f},
      {"Tan", 219 / 255.0f, 147 / 255.0f, 112 / 255.0f},
      {"Thistle", 216 / 255.0f, 191 / 255.0f, 216 / 255.0f},
      {"Turquoise", 173 / 255.0f, 234 / 255.0f, 234 / 255.0f},
      {"Violet", 79 / 255.0f, 47 / 255.0f, 79 / 255.0f},
      {"VioletRed", 204 / 255.0f, 50 / 255.0f, 153 / 255.0f},
      {"Wheat", 216 / 255.0f, 216 / 255.0f, 191 / 255.0f},
      {"White", 252 / 255.0f, 252 / 255.0f, 252 / 255.0f},
      {"Yellow", 255 / 255.0f, 255 / 255.0f, 0},
      {"YellowGreen", 153 / 255.0f, 204 / 255.0f, 50 / 255.0f},
  };
  // Both tables are indexed together below, so a differing length must end the test here. A colour
  // added to gColorNames needs its row here at the same position.
  ASSERT_EQ(rows, (int)(sizeof(table) / sizeof(table[0])));
  for (int i = 0; i < rows; i++) {
    // The spelling is compared exactly, case included, so names such as "DarkOrchild" and
    // "MedianWood" are fixed as they stand.
    EXPECT_STREQ(gColorNames[i].mName, table[i].name) << "row " << i;
    EXPECT_EQ(gColorNames[i].mColor, SColorF(table[i].r, table[i].g, table[i].b, 1)) << table[i].name;
  }
}
