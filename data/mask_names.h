// Names of the mask shapes and mask sets as the tool shows them (the
// window's choices, the dashboard's tile page).
#pragma once

namespace tb {

inline constexpr const char* kMaskShapeNames[3] = {"Угол", "Диагональ", "Половина"};
// By set variant (bits 2-4 of a mask descriptor): the four sets, plain and inverted.
inline constexpr const char* kMaskSetNames[8] = {"Тавель",      "Орсан",       "Дарвель",
                                                 "Песчаный",    "Тавель INV",  "Орсан INV",
                                                 "Дарвель INV", "Песчаный INV"};
inline constexpr const char* kRotationNames[4] = {"0", "90", "180", "270"};

}  // namespace tb
