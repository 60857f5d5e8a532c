#include "Macros.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "Catalogue.h"
#include "Text.h"

namespace MpegUnit {

namespace {

constexpr std::string_view NoEndText = "<<<ERROR!!! No end of item definition!>>>";
constexpr std::string_view TooDeepText = "<<<ERROR!!! Template macros nested too deep!>>>";
// Template macros expand templates that may name template macros; a cycle
// among them would never end.
constexpr int MaxTemplateDepth = 16;
thread_local int templateDepth = 0;
// An item is padded to at most this many characters: a width typed as
// 2000000000 would otherwise ask for gigabytes.
constexpr std::int32_t MaxItemWidth = 4096;

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool ParseInt32(std::string_view text, std::int32_t& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// The character whose code is the item's number modulo 256; 1 for a number
// that does not read as a 32-bit integer, and for code 0.
std::string CharacterCodeItem(std::string_view name) {
  std::int32_t number = 0;
  int code = ParseInt32(name, number) ? number % 256 : 1;
  if (code == 0) code = 1;
  return Latin1ToUtf8(std::string(1, static_cast<char>(code)));
}

std::string ValueOf(const TMacro& macro, bool& hasValue, const TMacroDefinitions& definitions, const void* fileObject,
                    std::int32_t listContext) {
  hasValue = true;
  switch (macro.Kind) {
    case TMacroKind::mkFile:
      if (macro.ValueFunc.file) return TrimText(macro.ValueFunc.file(fileObject));
      break;
    case TMacroKind::mkSystem:
      if (macro.ValueFunc.system) return TrimText(macro.ValueFunc.system());
      break;
    case TMacroKind::mkList:
      if (macro.ValueFunc.list) return TrimText(macro.ValueFunc.list(listContext));
      break;
    case TMacroKind::mkTemplate: {
      if (templateDepth >= MaxTemplateDepth) return std::string(TooDeepText);
      ++templateDepth;
      struct Leave {
        ~Leave() { --templateDepth; }
      } leave;
      return definitions.Expand(macro.Template, fileObject, listContext);
    }
    case TMacroKind::mkNoExec:
      break;
  }
  hasValue = false;
  return {};
}

}  // namespace

std::int32_t TMacroDefinitions::AddMacro(std::string_view code, std::string_view name, std::int32_t defaultWidth,
                                         char defaultAlign, char defaultCase, std::string_view description,
                                         std::string_view group, TMacroKind kind, TValueFunc valueFunc,
                                         std::string_view templ) {
  macros_.push_back(TMacro{std::string(code), std::string(name), defaultWidth, defaultAlign, defaultCase,
                           std::string(description), std::string(group), kind, valueFunc, std::string(templ)});
  keys_.push_back({UpperCase(code), UpperCase(name)});
  return Count() - 1;
}

const TMacro& TMacroDefinitions::GetMacro(std::int32_t index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("macro index " + std::to_string(index));
  return macros_[static_cast<std::size_t>(index)];
}

std::int32_t TMacroDefinitions::FindMacro(std::string_view key) const {
  const std::string wanted = UpperCase(key);
  for (std::int32_t i = Count() - 1; i >= 0; --i) {
    const auto& k = keys_[static_cast<std::size_t>(i)];
    if (k.code == wanted || k.name == wanted) return i;
  }
  return -1;
}

std::string TMacroDefinitions::Expand(std::string_view templ, const void* fileObject, std::int32_t listContext) const {
  const std::string_view delimiter(&Delimiter, 1);
  std::string result;
  std::size_t p = 1;
  const std::size_t length = templ.size();
  while (p <= length) {
    const std::size_t s = PosFrom(templ, delimiter, p);
    if (s == 0) {
      result.append(templ.substr(p - 1));
      break;
    }
    result.append(templ.substr(p - 1, s - p));
    const std::size_t e = PosFrom(templ, delimiter, s + 1);
    if (e == 0) {
      result.append(NoEndText);
      break;
    }
    result.append(EvaluateItem(templ.substr(s - 1, e - s + 1), *this, fileObject, listContext));
    p = e + 1;
  }
  return result;
}

std::string EvaluateItem(std::string_view itemText, const TMacroDefinitions& definitions, const void* fileObject,
                         std::int32_t listContext) {
  const std::string_view body = itemText.size() >= 2 ? itemText.substr(1, itemText.size() - 2) : std::string_view();
  const std::string name = UpperCase(TrimText(GetField(1, body, FieldSeparators)));
  if (name.empty()) return std::string(1, definitions.Delimiter);

  char align = 'L';
  char letterCase = 'N';
  std::int32_t defaultWidth = 0;
  std::string value;
  if (IsNumberText(name)) {
    value = CharacterCodeItem(name);
    defaultWidth = 1;
  } else if (name == "NEWLINE" || name == "NL") {
    value = "\r\n";
    defaultWidth = 2;
  } else if (name == "SOFTNEWLINE" || name == "#") {
    defaultWidth = 0;
  } else if (name == "TAB" || name == "TB") {
    value = std::string("\t");
    defaultWidth = 1;
  } else {
    const std::int32_t index = definitions.FindMacro(name);
    if (index < 0) return std::string(itemText);
    const TMacro& macro = definitions.GetMacro(index);
    if ((macro.Kind == TMacroKind::mkFile && !fileObject) || (macro.Kind == TMacroKind::mkList && listContext == 0) ||
        static_cast<int>(macro.Kind) > 4) {
      return std::string(itemText);
    }
    bool hasValue = false;
    value = ValueOf(macro, hasValue, definitions, fileObject, listContext);
    if (hasValue) {
      defaultWidth = macro.DefaultWidth;
      align = macro.DefaultAlign;
      letterCase = macro.DefaultCase;
    } else if (macro.Kind == TMacroKind::mkNoExec) {
      align = macro.DefaultAlign;
      letterCase = macro.DefaultCase;
      value = name + "is NoExec Item!";
      defaultWidth = static_cast<std::int32_t>(CharCount(value));
    } else {
      value = name + " association error!!! ";
      defaultWidth = static_cast<std::int32_t>(CharCount(value));
    }
  }

  // Parameters: alignment, width, fill, case.
  std::int32_t width = -1;
  const std::string alignField = TrimText(GetField(2, body, FieldSeparators));
  const char alignLetter = alignField.empty() ? '\0' : UpperAscii(alignField[0]);
  if (alignLetter == 'C' || alignLetter == 'L' || alignLetter == 'R' || alignLetter == 'T') {
    align = alignLetter;
    if (!ParseInt32(TrimText(GetField(3, body, FieldSeparators)), width)) width = -1;
  } else {
    width = 0;  // no valid alignment: the macro's default width applies
  }
  std::string fill(FirstChar(TrimText(GetField(4, body, FieldSeparators))));
  if (fill.empty() || fill == "," || fill == std::string(1, '\0') || fill == std::string(1, definitions.Delimiter)) {
    fill = std::string(" ");
  }
  const std::string caseField = TrimText(GetField(5, body, FieldSeparators));
  const char caseLetter = caseField.empty() ? '\0' : UpperAscii(caseField[0]);
  if (caseLetter == 'C' || caseLetter == 'F' || caseLetter == 'L' || caseLetter == 'U' || caseLetter == 'N') {
    letterCase = caseLetter;
  }

  switch (letterCase) {
    case 'C':
      value = CapitalizeWords(value, WordSeparators);
      break;
    case 'F':
      value = CapitalizeFirst(value);
      break;
    case 'L':
      value = LowerCase(value);
      break;
    case 'U':
      value = UpperCase(value);
      break;
    default:
      break;
  }

  if (width < 0) return value;
  if (width == 0) width = defaultWidth;
  width = std::min(width, MaxItemWidth);
  switch (align) {
    case 'C':
      return AlignCenter(value, width, fill);
    case 'L':
      return AlignLeft(value, width, fill);
    case 'R':
      return AlignRight(value, width, fill);
    default:
      return value;
  }
}

const TMacroDefinitions& MacroDefinitions() {
  static const TMacroDefinitions definitions = [] {
    TMacroDefinitions d;
    RegisterCatalogue(d);
    return d;
  }();
  return definitions;
}

}  // namespace MpegUnit
