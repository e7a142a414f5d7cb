// What the glue's own files share: the command table texts and the
// parameter check of the handlers.
#pragma once

constexpr int kEGCommandCount = 26;
constexpr int kEGParagraphLines = 24;

struct EGCommandText {
  const char* name;
  int words;  // with the name; each handler checks its own count
  const char* description;
  const char* heading;
  const char* paragraph[kEGParagraphLines];  // ends at the first null
};
extern const EGCommandText eg_command_texts[kEGCommandCount];

// 1 when the line had parameters + 1 words; else prints the count message.
int EGCheckParameters(int parameters);

