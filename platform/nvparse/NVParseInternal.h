// The program parsers' shared pieces: the token reader, the error list and
// the caller's entry points.
#pragma once

#include "NVParse.h"

namespace nvp {

enum ETokKind
{
  TK_End,
  TK_Ident,
  TK_Number,
  TK_Punct,
  TK_Component, // ".rgb", ".a" or ".b" (mText without the point)
};

enum { TOKEN_ROOM = 32 };

struct SToken
{
  ETokKind mKind;
  char mText[TOKEN_ROOM]; // identifiers, lower case as written
  float mValue;           // numbers
  char mPunct;            // punctuation
  int mLine;
};

// Reads tokens from a NUL-terminated text; blanks and comments ("//" and "#"
// to the end of the line, "/* */") are skipped. The first fault of the text
// or of the parser ends the parse: mbFailed stays set and every later token
// reads as the end.
class CLexer
{
public:
  CLexer(const char *text, int line);
  const SToken &mfPeek() const { return mTok; }
  void mfNext();
  // Reports "line N: text" once; later faults are not reported.
  void mfFail(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  bool mfFailed() const { return mbFailed; }

  // Token tests; the accept forms consume a match.
  bool mfIsPunct(char c) const { return mTok.mKind == TK_Punct && mTok.mPunct == c; }
  bool mfIsIdent(const char *word) const;
  bool mfAcceptPunct(char c);
  bool mfAcceptIdent(const char *word);
  // Consumes c or fails with "'c' expected".
  bool mfExpect(char c);
  // A number with an optional sign; fails when there is none.
  bool mfNumber(float *out);
  // "( n , n , n , n )".
  bool mfVector4(float out[4]);

private:
  void mfSkipBlanks();
  const char *mpText;
  int mLine;
  bool mbFailed = false;
  SToken mTok;
};

// The caller's entry points (never null; its variables may be).
const SNVParseCalls &gfCalls();

// Calls through one of the caller's variables; a null one is skipped.
template <class F, class... A> void gfCall(F *const *pointer, A... args)
{
  if (pointer && *pointer)
    (*pointer)(args...);
}

} // namespace nvp
