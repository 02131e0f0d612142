// The price of many products over a database of contract-line scale: the call returns, with every product's
// line. How long it takes is measured in bench/contract_bench.
#include "ContractFixture.h"
#include "com/Dictionary.h"

namespace contract_test {
namespace {

using com::Variant;

class PriceAtScale : public ContractTest {};

// 10000 headers of ten lines (100k lines): line l of header h names product (h - 1) * 10 + l, except the tenth,
// which names only commodity "K<h mod 500>"; the partner of header h is 42 + h mod 3. 5000 products are
// asked: most by their own line, every seventh (a product without lines) by its commodity.
TEST_P(PriceAtScale, FiveThousandProductsOverOneHundredThousandLines) {
  OnFreshThread([&] {
    const std::string numbers =
        IsSQLite() ? "FROM (WITH RECURSIVE S(I) AS (SELECT 0 UNION ALL SELECT I + 1 FROM S WHERE I < 99999) SELECT I "
                     "FROM S) N"
                   : "FROM generate_series(0, 99999) AS N(I)";
    Exec(
        "INSERT INTO CONTRACTHEADER (CONTRACTHEADERID, TITLE, HEADERSTATUS, BUSINESSPARTNERID, BUYERID, CATEGORYID, "
        "CURRENCYCODE, AUTHORISEALLBUYERS, VALUECONTROL) SELECT I + 1, 'Contract', 25, 42 + (I + 1) % 3, 'buyer1', 7, "
        "'EUR', 0, 0 " +
        numbers + " WHERE I < 10000");
    Exec(
        "INSERT INTO CONTRACTLINE (CONTRACTHEADERID, CONTRACTLINEID, LINESTATUS, UNIT, QUANTITY, PRICE, DISCPERC, "
        "DISCAMOUNT, INCLPRICEBKP, INCLDISCBKP, RFQGENERATED, VALUECONTROL, PRODID, COMMCODE, EFFECTIVEDATE, "
        "EXPIRYDATE) SELECT I / 10 + 1, I % 10 + 1, 25, 'PCS', 100, I, 0, 0, 0, 0, 0, 0, CASE WHEN I % 10 = 9 THEN "
        "NULL ELSE I + 1 END, CASE WHEN I % 10 = 9 THEN 'K' || ((I / 10 + 1) % 500) ELSE NULL END, " +
        D(2026, 1, 1) + ", " + D(2026, 12, 31) + " " + numbers);
    auto request = com::Dictionary::New();
    struct Expected {
      int32_t header, line, price;
    };
    std::vector<std::pair<int32_t, Expected>> expected;
    for (int32_t j = 0; j < 5000; ++j) {
      const int32_t i = j * 20 + (j % 9);  // a line of header i / 10 + 1, never its tenth
      const int32_t h = i / 10 + 1;
      const int32_t partner = 42 + h % 3;
      if (j % 7 == 0) {
        // The lowest header of the same commodity and partner: the same remainder of h by 500 and by 3.
        const int32_t first = (h - 1) % 1500 + 1;
        const int32_t product = 200000 + j;
        request->Add(Variant(product), Arr({Variant(partner), Variant("K" + std::to_string(h % 500)), Variant("PCS")}));
        expected.push_back({product, {first, 10, (first - 1) * 10 + 9}});
      } else {
        request->Add(Variant(i + 1), Arr({Variant(partner), Variant("X"), Variant("PCS")}));
        expected.push_back({i + 1, {h, i % 10 + 1, i}});
      }
    }
    auto r = NewContract()->GetEffectivePriceforPdts("O1", Day(2026, 6, 1), 10, request);
    ASSERT_EQ(r->Count(), 5000);
    size_t k = 0;
    for (const auto& e : r->Entries()) {
      const auto& [product, want] = expected[k++];
      ASSERT_EQ(e.key.ToLong(), product);
      const com::SafeArray& a = e.item.Arr();
      ASSERT_EQ(a.At(0).ToLong(), want.header) << product;
      ASSERT_EQ(a.At(1).ToLong(), want.line) << product;
      ASSERT_EQ(a.At(2).ToDouble(), want.price) << product;
    }
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(PriceAtScale);

}  // namespace
}  // namespace contract_test
