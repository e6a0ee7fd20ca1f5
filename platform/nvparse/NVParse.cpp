// The program parsers' token reader, error list and entry-point hook.
#include "NVParseInternal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Splits a program text into tokens and keeps the failure texts of a parse, all in fixed storage.
// The lexer always holds one token that has been read but not yet used; the tests look at it and
// the accepting calls read the next one over it. The first fault stores its text through
// gfNVParseAddError and turns the token at hand into an end token, so a parser's loops stop
// without checks of their own. The error list and the copied entry-point table are static state
// shared by all parsers, with no locking.
char sErrorTexts[NVP_MAX_ERRORS][NVP_ERROR_LENGTH];
const char *sErrors[NVP_MAX_ERRORS + 1];
int sNumErrors = 0;

SNVParseCalls sCalls = {};

bool sIsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool sIsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// Only the addresses are copied, so the caller's pointer variables must live as long as parses
// run. Null clears the table, and gfCall then skips every call.
void gfNVParseSetCalls(const SNVParseCalls *calls) { sCalls = calls ? *calls : SNVParseCalls{}; }

const char *const *gfNVParseErrors() { return sErrors; }

void gfNVParseClearErrors()
{
  sNumErrors = 0;
  sErrors[0] = nullptr;
}

void gfNVParseAddError(const char *text)
{
  if (sNumErrors >= NVP_MAX_ERRORS)
    return;
  snprintf(sErrorTexts[sNumErrors], NVP_ERROR_LENGTH, "%s", text ? text : "");
  sErrors[sNumErrors] = sErrorTexts[sNumErrors];
  // The list has one slot more than there are texts, so the null still fits at index 16 after the
  // sixteenth.
  sErrors[++sNumErrors] = nullptr;
}

namespace nvp {

const SNVParseCalls &gfCalls() { return sCalls; }

CLexer::CLexer(const char *text, int line) : mpText(text ? text : ""), mLine(line)
{
  mTok = SToken{};
  mfNext();
}

void CLexer::mfFail(const char *fmt, ...)
{
  if (mbFailed)
    return;
  mbFailed = true;
  char what[NVP_ERROR_LENGTH];
  va_list args;
  va_start(args, fmt);
  vsnprintf(what, sizeof(what), fmt, args);
  va_end(args);
  char text[NVP_ERROR_LENGTH];
  snprintf(text, sizeof(text), "line %d: %s", mTok.mLine, what);
  gfNVParseAddError(text);
  // Together with mbFailed, which makes mfNext return at once, this keeps every later token an
  // end.
  mTok.mKind = TK_End;
}

void CLexer::mfSkipBlanks()
{
  for (;;) {
    char c = *mpText;
    if (c == '\n') {
      mLine++;
      mpText++;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      mpText++;
    } else if (c == '#' || (c == '/' && mpText[1] == '/')) {
      while (*mpText && *mpText != '\n')
        mpText++;
    } else if (c == '/' && mpText[1] == '*') {
      int start = mLine;
      // Both opening characters are passed first, or the star in a slash, star, slash sequence
      // would also close the comment.
      mpText += 2;
      while (*mpText && !(mpText[0] == '*' && mpText[1] == '/')) {
        if (*mpText == '\n')
          mLine++;
        mpText++;
      }
      if (!*mpText) {
        mTok.mLine = start;
        mfFail("unclosed comment");
        return;
      }
      mpText += 2;
    } else {
      return;
    }
  }
}

void CLexer::mfNext()
{
  if (mbFailed)
    return;
  mfSkipBlanks();
  if (mbFailed)
    return;
  mTok.mLine = mLine;
  mTok.mText[0] = 0;
  char c = *mpText;
  if (!c) {
    mTok.mKind = TK_End;
    return;
  }
  if (sIsAlpha(c)) {
    int n = 0;
    while (sIsAlpha(*mpText) || sIsDigit(*mpText)) {
      // 31 characters fit with the terminator; the 32nd fails.
      if (n + 1 >= TOKEN_ROOM) {
        mfFail("name too long");
        return;
      }
      char l = *mpText++;
      mTok.mText[n++] = (l >= 'A' && l <= 'Z') ? (char)(l - 'A' + 'a') : l;
    }
    mTok.mText[n] = 0;
    mTok.mKind = TK_Ident;
    return;
  }
  if (sIsDigit(c) || (c == '.' && sIsDigit(mpText[1]))) {
    // digits [. digits] [e [sign] digits], read from a bounded copy
    char number[TOKEN_ROOM];
    int n = 0;
    auto take = [&](void) {
      // Counts past the end without storing, so a long number is read to its end and refused
      // below; 30 characters is the limit.
      if (n + 1 < TOKEN_ROOM)
        number[n] = *mpText;
      n++;
      mpText++;
    };
    while (sIsDigit(*mpText))
      take();
    if (*mpText == '.') {
      take();
      while (sIsDigit(*mpText))
        take();
    }
    // An e without digits is left for the next token: 2e-3 is one number, 2em is 2 and the name
    // em.
    if ((*mpText == 'e' || *mpText == 'E') &&
        (sIsDigit(mpText[1]) || ((mpText[1] == '+' || mpText[1] == '-') && sIsDigit(mpText[2])))) {
      take();
      if (*mpText == '+' || *mpText == '-')
        take();
      while (sIsDigit(*mpText))
        take();
    }
    if (n + 1 >= TOKEN_ROOM) {
      mfFail("number too long");
      return;
    }
    number[n] = 0;
    mTok.mKind = TK_Number;
    mTok.mValue = strtof(number, nullptr);
    return;
  }
  // A point directly before "rgb", "a" or "b" picks components; any other
  // point is the dot product.
  if (c == '.' && sIsAlpha(mpText[1])) {
    // The whole word is measured, so .alpha does not match a; it becomes a point and then a name.
    const char *w = mpText + 1;
    int n = 0;
    while (sIsAlpha(w[n]) || sIsDigit(w[n]))
      n++;
    static const char *const kComps[] = {"rgb", "a", "b"};
    for (const char *comp : kComps)
      if ((int)strlen(comp) == n && !strncasecmp(w, comp, (size_t)n)) {
        memcpy(mTok.mText, comp, (size_t)n + 1);
        mTok.mKind = TK_Component;
        mpText = w + n;
        return;
      }
  }
  if (strchr("(){}[],;=.*+-", c)) {
    mTok.mKind = TK_Punct;
    mTok.mPunct = c;
    mpText++;
    return;
  }
  if ((unsigned char)c >= 32 && (unsigned char)c < 127)
    mfFail("unexpected '%c'", c);
  else
    mfFail("unexpected byte 0x%02x", (unsigned)(unsigned char)c);
}

bool CLexer::mfIsIdent(const char *word) const { return mTok.mKind == TK_Ident && !strcmp(mTok.mText, word); }

bool CLexer::mfAcceptPunct(char c)
{
  if (!mfIsPunct(c))
    return false;
  mfNext();
  return true;
}

bool CLexer::mfAcceptIdent(const char *word)
{
  if (!mfIsIdent(word))
    return false;
  mfNext();
  return true;
}

bool CLexer::mfExpect(char c)
{
  if (mfAcceptPunct(c))
    return true;
  mfFail("'%c' expected", c);
  return false;
}

// The sign is a token of its own, so blanks may follow it. *out is left alone on failure.
bool CLexer::mfNumber(float *out)
{
  bool negative = false;
  if (mfAcceptPunct('-'))
    negative = true;
  else
    mfAcceptPunct('+');
  if (mTok.mKind != TK_Number) {
    mfFail("number expected");
    return false;
  }
  *out = negative ? -mTok.mValue : mTok.mValue;
  mfNext();
  return true;
}

bool CLexer::mfVector4(float out[4])
{
  if (!mfExpect('('))
    return false;
  for (int i = 0; i < 4; i++)
    if (!mfNumber(&out[i]) || (i < 3 && !mfExpect(',')))
      return false;
  return mfExpect(')');
}

} // namespace nvp
