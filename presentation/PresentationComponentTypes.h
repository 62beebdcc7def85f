#pragma once
// The presentation components that object templates may name (besides the engine's UI widgets,
// which this registers too):
//   "UIBase": UIType, TemplatePath, CanvasLayer (the info a cell keeps)
//   "UITableViewControl": cellSize ([w, h]), startAxis (0 horizontal, 1 vertical), cellTemplate
//       (path below the view)
//   "TextLanguage", "TextLanguageRich": LanguageId
//   "UIImageLanguage", "SpriteLanguage": infoList ([{"languageType": ELanguage, "sprite": path}])
// A property of the wrong shape fails the instantiation with std::invalid_argument naming it.
class PresentationComponentTypes {
 public:
  // Registers the factories (again is harmless).
  static void Register();
};
