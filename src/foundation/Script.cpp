// The script tokenizer and value readers (bodies being filled in).
#include "Script.h"

int gCommentDepth;
const char *gScriptContext;

int gfGetKeyword(char **, const SKeywordDesc *, char **, char **) { return KW_END; }
void gfSkipComments(char **) {}
void gfSkipChars(char **, const char *) {}
char *gfGetBracketed(char **, char, char) { return nullptr; }
char *gfGetAssignedValue(char **) { return nullptr; }
int gfGetBool(const char *) { return 0; }
float gfGetFloat(const char *) { return 0; }
int gfGetInt(const char *) { return 0; }
int gfGetVector(const char *, SVector3 *) { return 0; }
int gfGetVector(const char *, float *) { return 0; }
void gfGetColor(const char *, SColorF *color) { *color = SColorF(1, 1, 1, 1); }
