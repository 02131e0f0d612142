#include "Lib/Lib_I18NText.h"

#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_ErrorHandler.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_SqlFormat.h"
#include "com/Error.h"

namespace Lib {

std::string GetI18NText(const std::string& i_sLabelCode, int32_t i_lLocale, const std::string& i_sSource) {
  const bool pending = com::ErrorPending();
  com::ObjectPtr cn, rs;
  try {
    SqlFormatter f(GetComponent("VylLibrary.Utilities"));
    cn = GetQuorConnection();
    std::string text;
    if (!i_sLabelCode.empty()) {
      rs = OpenReadOnly(
          "SELECT TEXT FROM I18NTEXT WHERE LOCALEID=" + f.Long(i_lLocale) + " AND LABEL=" + f.String(i_sLabelCode), cn,
          1);
      if (AtRow(rs)) {
        com::ObjectPtr field = com::GetProperty(rs, "Fields", {com::Variant("TEXT")}).ToObject();
        text = com::GetProperty(field, "Value").ToString();  // a NULL text fails with 94
      } else {
        text = i_sLabelCode;
      }
    }
    CloseRecordset(rs);
    CloseConnection(cn);
    return text;
  } catch (...) {
    CloseRecordset(rs);
    CloseConnection(cn);
    if (pending) throw;
    HandleError(i_sSource);
    throw;
  }
}

}  // namespace Lib
