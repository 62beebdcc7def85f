#pragma once
// Gives the presentation components what they take from the host: the main script machine's
// global tables, the scripts' display-text function, the display language and a full collection
// of the script machine's garbage.
class PresentationLink {
 public:
  static void Install();
};
