#include "platform/font_list.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>

namespace tvl {

std::vector<InstalledFamily> InstalledCjkFamilies(CodePage cp) {
  std::vector<InstalledFamily> out;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return out;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>(cp == CodePage::Gbk ? "zh-cn" : "ja"));
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_SCALABLE, FC_OUTLINE, nullptr);
  FcFontSet* set = FcFontList(config, pat, os);
  // A family is listed when one of its faces qualifies. Fontconfig reports a
  // spacing only where the font states one: CJK faces have one-em
  // ideographs and mostly state none, so only an explicit "proportional"
  // refuses a family.
  std::map<std::string, bool> families;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* f = set->fonts[i];
    FcChar8* family = nullptr;
    if (FcPatternGetString(f, FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
    std::string name(reinterpret_cast<const char*>(family));
    FcBool scalable = FcFalse, outline = FcFalse;
    FcPatternGetBool(f, FC_SCALABLE, 0, &scalable);
    FcPatternGetBool(f, FC_OUTLINE, 0, &outline);
    int spacing = -1;
    const bool has_spacing = FcPatternGetInteger(f, FC_SPACING, 0, &spacing) == FcResultMatch;
    const bool ok = scalable && outline && !name.empty() && name[0] != '@' &&
                    !(has_spacing && spacing == FC_PROPORTIONAL);
    families[name] = families[name] || ok;
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  FcConfigDestroy(config);
  for (const auto& [name, ok] : families) out.push_back({name, ok});
  return out;
}

}  // namespace tvl
