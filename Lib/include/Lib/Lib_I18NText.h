#pragma once
// The translated-label lookup: the text of a label code for a locale, or the code itself without one.
#include <string>

namespace Lib {

// i_sSource names the procedure in errors ("ZeqoGeneral.Alert.GetI18NText" for the public method).
std::string GetI18NText(const std::string& i_sLabelCode, int32_t i_lLocale,
                        const std::string& i_sSource = "ZeqoGeneral.Alert.GetI18NText");

}  // namespace Lib
