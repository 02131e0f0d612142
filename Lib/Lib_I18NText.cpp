/*
 * Looks up the translated text of a label for one locale in the I18NTEXT table, with literals
 * built by SqlFormatter. When no row matches, the label code itself is returned, so a missing
 * translation still shows something. An empty label returns an empty string without querying.
 */
#include "Lib/Lib_I18NText.h"

#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Query.h"
#include "Lib/Lib_SqlFormat.h"
#include "com/Error.h"

namespace Lib {

std::string GetI18NText(const std::string& i_sLabelCode, int32_t i_lLocale, const std::string& i_sSource) {
  return Query::Run(
      i_sSource,
      [&](Query& q) {
        SqlFormatter f(GetComponent("VylLibrary.Utilities"));
        // The query opens and owns this connection, so its Close releases it.
        const com::ObjectPtr& cn = q.OpenConnection();
        // This check comes after the connection is opened, so an empty label still opens and
        // closes a connection.
        if (i_sLabelCode.empty()) return std::string();
        // At most one row is fetched; the locale and label together form the table's key.
        com::ObjectPtr rs = OpenReadOnly(
            "SELECT TEXT FROM I18NTEXT WHERE LOCALEID=" + f.Long(i_lLocale) + " AND LABEL=" + f.String(i_sLabelCode),
            cn, 1);
        // Held so the query closes the recordset with its connection.
        q.Hold(rs);
        if (!AtRow(rs)) return i_sLabelCode;
        com::ObjectPtr field = com::GetProperty(rs, "Fields", {com::Variant("TEXT")}).ToObject();
        return com::GetProperty(field, "Value").ToString();  // a NULL text fails with 94
      },
      Trap::UnlessPending);
}

}  // namespace Lib
