// The macro text engine: a registry of macros and the expansion of templates
// such as "%FN,R,12,.,U%". Each item names a macro and may give an alignment,
// a width, a fill character and a letter case.
//
// Threading: the registry is filled once, then only read.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace MpegUnit {

enum class TMacroKind : std::uint8_t { mkFile = 0, mkNoExec = 1, mkSystem = 2, mkList = 3, mkTemplate = 4 };

using TFileValueFunc = std::string (*)(const void* fileObject);
using TSystemValueFunc = std::string (*)();
using TListValueFunc = std::string (*)(std::int32_t listContext);

// The value function of a macro; which member counts follows the kind.
struct TValueFunc {
  TFileValueFunc file = nullptr;
  TSystemValueFunc system = nullptr;
  TListValueFunc list = nullptr;
  bool empty() const { return !file && !system && !list; }
};

struct TMacro {
  std::string Code;
  std::string Name;
  std::int32_t DefaultWidth = 0;
  char DefaultAlign = 'L';
  char DefaultCase = 'N';
  std::string Description;
  std::string Group;
  TMacroKind Kind = TMacroKind::mkFile;
  TValueFunc ValueFunc;
  std::string Template;
};

class TMacroDefinitions {
 public:
  char Delimiter = '%';

  std::int32_t AddMacro(std::string_view code, std::string_view name, std::int32_t defaultWidth, char defaultAlign,
                        char defaultCase, std::string_view description, std::string_view group, TMacroKind kind,
                        TValueFunc valueFunc, std::string_view templ);
  const TMacro& GetMacro(std::int32_t index) const;  // throws std::out_of_range
  std::int32_t Count() const { return static_cast<std::int32_t>(macros_.size()); }
  // Index of the last macro whose name or code equals `key` in any ASCII
  // letter case; -1 when none does.
  std::int32_t FindMacro(std::string_view key) const;
  std::string Expand(std::string_view templ, const void* fileObject, std::int32_t listContext) const;

 private:
  struct Keys {
    std::string code, name;  // upper-cased once, when registered
  };
  std::deque<TMacro> macros_;
  std::deque<Keys> keys_;
};

// The text that replaces one item (given with both delimiters).
std::string EvaluateItem(std::string_view itemText, const TMacroDefinitions& definitions, const void* fileObject,
                         std::int32_t listContext);

// The program's registry, filled with the catalogue on first use.
const TMacroDefinitions& MacroDefinitions();

}  // namespace MpegUnit
