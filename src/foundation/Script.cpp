// The script tokenizer and the value readers. Script text comes from files:
// every walk stops at the text's NUL, and anything from the text that is
// logged goes in as a "%s" argument.
#include "Script.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "HostCalls.h"

int gCommentDepth;
const char *gScriptContext;
const char *gpScriptFirstFault;

static void sNoteFault(const char *at)
{
  if (!gpScriptFirstFault)
    gpScriptFirstFault = at;
}

// The unlisted-token buffer: a line is logged cut to this many characters.
enum { TOKEN_BUFFER = 68, COLOR_NAME_BUFFER = 64 };

void gfSkipChars(char **cursor, const char *set)
{
  char *p = *cursor;
  // Control characters and bytes from 128 up (negative as signed) are blanks.
  while (*p && ((signed char)*p < 32 || (set && strchr(set, *p))))
    p++;
  *cursor = p;
}

// From the '/' of "/*" to just after the star-slash that closes the outermost
// level; nested openers each need their own closer. A slash that has just
// closed a level does not open another one, so "*/*/" closes two.
static char *gfSkipBlockComment(char *p)
{
  char *q = p;
  gCommentDepth = 0;
  do {
    char *star = strchr(q, '*');
    if (!star) {
      sNoteFault(p);
      gfHostLog(3, "%s", "Comment not closed before the end of the script text\n");
      return q + strlen(q);
    }
    if (star > q && star[-1] == '/') {
      gCommentDepth++;
      q = star + 1;
    } else if (star[1] == '/') {
      gCommentDepth--;
      q = star + 2;
    } else
      q = star + 1;
  } while (gCommentDepth > 0);
  return q;
}

void gfSkipComments(char **cursor)
{
  for (;;) {
    char *p = *cursor;
    if (p[0] == ';' || (p[0] == '/' && p[1] == '/')) {
      // The newline stays: the blank skipping takes it.
      char *nl = strchr(p, '\n');
      *cursor = nl ? nl : p + strlen(p);
    } else if (p[0] == '/' && p[1] == '*')
      *cursor = gfSkipBlockComment(p);
    else
      return;
    gfSkipChars(cursor, " ");
  }
}

char *gfGetBracketed(char **cursor, char open, char close)
{
  char *p = *cursor;
  if (!*p || *p != open)
    return nullptr;
  char *start = p + 1;
  int depth = 1;
  for (char *q = start; *q; q++) {
    if (open != close && *q == open)
      depth++;
    else if (*q == close && --depth == 0) {
      *q = 0;
      *cursor = q + 1;
      return start;
    }
  }
  // Unclosed: the rest of the text is the bracketed part.
  sNoteFault(p);
  char msg[64];
  snprintf(msg, sizeof(msg), "Missing closing '%c' before the end of the script text\n", close);
  gfHostLog(3, "%s", msg);
  *cursor = start + strlen(start);
  return start;
}

char *gfGetAssignedValue(char **cursor)
{
  if (**cursor == '=')
    (*cursor)++;
  gfSkipChars(cursor, " ");
  char *start = *cursor;
  char *q = start;
  while ((signed char)*q > 32)
    q++;
  if (*q) {
    *q = 0;
    *cursor = q + 1;
  } else
    *cursor = q;
  return start;
}

// Logs the unlisted token that starts the line at p and the table's words;
// returns where the line ends. The token's bytes outside printable ASCII
// (a damaged file's) are shown as \xNN, never written raw; a line's
// closing carriage return is not part of it.
static char *gfSkipUnlisted(char *p, const SKeywordDesc *table)
{
  char *nl = strchr(p, '\n');
  char *end = nl ? nl : p + strlen(p);
  size_t n = (size_t)(end - p);
  if (n > 0 && p[n - 1] == '\r')
    n--;
  if (n > TOKEN_BUFFER - 1)
    n = TOKEN_BUFFER - 1;
  char token[4 * TOKEN_BUFFER];
  size_t at = 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = (unsigned char)p[i];
    if (c >= 32 && c < 127)
      token[at++] = (char)c;
    else
      at += (size_t)snprintf(token + at, sizeof(token) - at, "\\x%02x", c);
  }
  token[at] = 0;
  sNoteFault(p);
  if (gScriptContext)
    gfHostLog(17, "%s", gScriptContext);
  gfHostLog(3, "Found token '%s' which was not one of the list (Skipping).\n", token);
  for (const SKeywordDesc *row = table; row && row->mId; row++)
    if (row->mWord)
      gfHostLog(16, "    %s\n", row->mWord);
  return end;
}

const char *gfKeywordWord(const SKeywordDesc *table, int id)
{
  for (const SKeywordDesc *row = table; row && row->mId; row++)
    if (row->mId == id)
      return row->mWord ? row->mWord : "";
  return "";
}

int gfGetKeyword(char **cursor, const SKeywordDesc *table, char **name, char **value)
{
  if (!cursor || !*cursor)
    return KW_END;
  gfSkipChars(cursor, " ");
  gfSkipComments(cursor);
  char *p = *cursor;
  if (!*p)
    return KW_END;

  for (const SKeywordDesc *row = table; row && row->mId; row++) {
    if (!row->mWord)
      continue;
    size_t len = strlen(row->mWord);
    if (strncasecmp(row->mWord, p, len) != 0)
      continue;
    *cursor = p + len;
    gfSkipChars(cursor, " ");
    char *n = gfGetBracketed(cursor, '\'', '\'');
    gfSkipChars(cursor, " ");
    char *v;
    if (**cursor == '=')
      v = gfGetAssignedValue(cursor);
    else {
      v = gfGetBracketed(cursor, '(', ')');
      if (!v)
        v = gfGetBracketed(cursor, '{', '}');
    }
    if (name)
      *name = n;
    if (value)
      *value = v;
    return row->mId;
  }

  *cursor = gfSkipUnlisted(p, table);
  return KW_UNLISTED;
}

// ---------------------------------------------------------------------------
// Value readers

int gfGetBool(const char *text)
{
  if (!text)
    return 0;
  if (!strcasecmp(text, "yes") || !strcasecmp(text, "true") || !strcasecmp(text, "on") || !strcmp(text, "1"))
    return 1;
  return 0;
}

// One number read like "%f" at p, moved past it. A number beyond the float
// range stands at the largest float of its sign; the words "inf" and "nan"
// are no number.
static bool sReadFloat(const char **p, float *out)
{
  char *end;
  errno = 0;
  float f = strtof(*p, &end);
  if (end == *p)
    return false;
  if (!std::isfinite(f)) {
    if (errno != ERANGE)
      return false;
    f = std::copysign(FLT_MAX, f);
  }
  *p = end;
  *out = f;
  return true;
}

float gfGetFloat(const char *text)
{
  float f = 0.0f;
  if (text)
    sReadFloat(&text, &f);
  return f;
}

int gfGetFloats(const char *text, float *out, int count)
{
  if (!text || !out)
    return 0;
  int n = 0;
  while (n < count && sReadFloat(&text, &out[n]))
    n++;
  return n;
}

int gfGetInt(const char *text)
{
  if (!text)
    return 0;
  char *end;
  errno = 0;
  long long v = strtoll(text, &end, 0);
  if (end == text)
    return 0;
  // A hexadecimal word is a bit pattern: 0xFFFFFFFF stays all ones.
  const char *digits = text + strspn(text, " \t\n\v\f\r");
  bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  if (hex && errno != ERANGE && v > INT_MAX && v <= (long long)UINT32_MAX)
    return (int)(uint32_t)v;
  // Out of range stands at the limit (never wraps), where every caller's
  // range check refuses it.
  if (v > INT_MAX)
    return INT_MAX;
  if (v < INT_MIN)
    return INT_MIN;
  return (int)v;
}

int gfGetVector(const char *text, float *vector) { return gfGetFloats(text, vector, 3); }

int gfGetVector(const char *text, SVector3 *vector) { return gfGetVector(text, vector ? vector->mfData() : nullptr); }

static bool gfColorBlank(char c) { return c == ' ' || c == '\t'; }

// A named colour with an optional "*factor"; false when no row has the name.
static bool gfGetNamedColor(const char *text, SColorF *color)
{
  char name[COLOR_NAME_BUFFER];
  float factor = 1.0f;
  const char *star = strchr(text, '*');
  size_t len;
  if (!star)
    len = strlen(text);
  else {
    const char *end = text;
    while (*end && *end != '*' && !gfColorBlank(*end))
      end++;
    len = (size_t)(end - text);
    const char *p = star + 1;
    while (gfColorBlank(*p))
      p++;
    // A factor that is no number (nan, inf, a word) leaves the colour as named.
    gfGetFloats(p, &factor, 1);
  }
  // Longer names are cut here and match no row.
  if (len > COLOR_NAME_BUFFER - 1)
    len = COLOR_NAME_BUFFER - 1;
  memcpy(name, text, len);
  name[len] = 0;

  for (const SColorName *row = gColorNames; row->mName; row++) {
    if (strcasecmp(row->mName, name) != 0)
      continue;
    *color = row->mColor;
    // Named colours with a factor are left unclamped: "Gold * 2" is brighter than white.
    if (factor != 1.0f) {
      color->r *= factor;
      color->g *= factor;
      color->b *= factor;
    }
    return true;
  }
  return false;
}

void gfGetColor(const char *text, SColorF *color)
{
  if (!color)
    return;
  if (!text) {
    *color = SColorF(252 / 255.0f, 252 / 255.0f, 252 / 255.0f, 1.0f);
    return;
  }
  if (isalpha((unsigned char)text[0]) && gfGetNamedColor(text, color))
    return;

  int n = sscanf(text, "%f %f %f %f", &color->r, &color->g, &color->b, &color->a);
  if (n >= 0) {
    for (int i = n; i < 4; i++)
      (*color)[i] = 1.0f;
  }
  for (int i = 0; i < 4; i++) {
    float &v = (*color)[i];
    if (!(v >= 0.0f)) // below 0, and "nan" from the text
      v = 0.0f;
    else if (v >= 1.0f)
      v = 1.0f;
  }
}
