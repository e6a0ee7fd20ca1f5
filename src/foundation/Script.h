// The script tokenizer shared by every text format of the package, the value
// readers and the table of colour names.
//
// A reader keeps a cursor into a writable, NUL-terminated copy of the text;
// the tokenizer writes terminators into that text, so a text is read once.
#pragma once

#include "Maths.h"

// One row of a keyword table. A table ends with the row {0, nullptr}; rows are
// matched in order as case-insensitive prefixes, so a word that begins a
// longer word of the same table must stand after it.
struct SKeywordDesc
{
  int mId; // never 0 in a real row
  const char *mWord;
};

// Nesting depth of the block comment being skipped.
extern int gCommentDepth;
// Heading logged before a warning about an unlisted token; the effector
// compiler points it at the script being compiled. Null when none.
extern const char *gScriptContext;
// Where in the text the first fault the tokenizer logged lies (an unclosed
// bracket or comment, an unlisted token): set when null, so a reader that
// clears it learns where its own text went wrong first.
extern const char *gpScriptFirstFault;

// A keyword list written once, as X(name, id, "Word") rows in match order:
// the enum of ids and the table both come from it.
#define KOR_KEYWORD_ID(name, id, word) name = id,
#define KOR_KEYWORD_ROW(name, id, word) {name, word},

// The word of a table's id ("" for an id the table does not have).
const char *gfKeywordWord(const SKeywordDesc *table, int id);

// Results of gfGetKeyword besides a row's id.
enum { KW_UNLISTED = 0, KW_END = -2 };

// The next keyword of the text: the row's id (name and value then point into
// the text, either may be null), 0 for an unlisted token (its line is logged
// and skipped; name and value untouched), -2 at the end of the text.
int gfGetKeyword(char **cursor, const SKeywordDesc *table, char **name, char **value);
// Skips comments (';' and '//' to the end of the line, nested '/* */') with
// the blanks after each.
void gfSkipComments(char **cursor);
// Skips control characters, bytes 128-255 and every byte of set.
void gfSkipChars(char **cursor, const char *set);
// The text between open and the matching close (nesting counted unless open
// equals close), terminated in place; null when the cursor is not at open.
// An unclosed bracket gives the rest of the text.
char *gfGetBracketed(char **cursor, char open, char close);
// The word after '=' (cursor at the '='), terminated in place; may be empty.
char *gfGetAssignedValue(char **cursor);

// 1 for "yes", "true", "on" in any case or exactly "1"; else 0.
int gfGetBool(const char *text);
// "%f"; 0 when the text holds no number; beyond the float range the largest
// float of that sign.
float gfGetFloat(const char *text);
// Up to count numbers as gfGetFloat reads them, separated by blanks; returns
// how many were read, the rest keep their values.
int gfGetFloats(const char *text, float *out, int count);
// "%i" (decimal, 0x hexadecimal, leading-0 octal); 0 when the text holds no
// number; beyond the int range INT_MAX or INT_MIN (a hexadecimal word up to
// 0xFFFFFFFF keeps its bits).
int gfGetInt(const char *text);
// "%f %f %f" into the vector; returns how many were read, the rest keep their values.
int gfGetVector(const char *text, SVector3 *vector);
int gfGetVector(const char *text, float *vector);
// A colour from a name of gColorNames (optionally "*factor") or up to four
// numbers; a null text gives the default grey 252/255.
void gfGetColor(const char *text, SColorF *color);

struct SColorName
{
  const char *mName;
  SColorF mColor;
};

enum { NUM_COLOR_NAMES = 74 };
// 74 named colours, then a row whose name is null.
extern const SColorName gColorNames[NUM_COLOR_NAMES + 1];
