#include <gtest/gtest.h>

#include "Lib/Lib_Enum.h"
#include "Lib/Lib_ErrorHandler.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Query.h"
#include "Lib/Lib_Values.h"
#include "com/Dictionary.h"
#include "com/Dispatch.h"
#include "com/Registry.h"
#include "mts/ObjectContext.h"
#include "support/Errors.h"

using namespace com;

using zeqo::test::Caught;

namespace {

struct LogEntry {
  std::string source, text;
  int32_t type;
};
std::vector<LogEntry> g_log;

// Stands in for the framework log: keeps what it is handed.
class LogDouble : public Object {
 public:
  void AddLogEntry(std::string& source, std::string& text, int32_t& type) { g_log.push_back({source, text, type}); }
  const DispatchTable* Dispatch() const override {
    static const DispatchTable t = DispatchBuilder<LogDouble>().Method("AddLogEntry", &LogDouble::AddLogEntry).Build();
    return &t;
  }
};

class ErrorHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    RegisterFactory("Vylenor.Log", [] { return std::make_shared<LogDouble>(); });
  }
  void TearDown() override { UnregisterFactory("Vylenor.Log"); }
};

const std::string CRLF = "\r\n";

TEST_F(ErrorHandler, WrapsTheDescriptionAndLogsItWrappedOnceMore) {
  Error e = Caught([] {
    try {
      Lib::RaiseProductError(EProductError::ContractHeaderNotFound);
    } catch (...) {
      Lib::HandleError("ZeqoContractMTS.Contract.ApproveContract");
    }
  });
  const std::string once = CRLF + "ERROR 0x800409E0" + CRLF + " METHOD: ZeqoContractMTS.Contract.ApproveContract" +
                           CRLF + " DESC: Contract Header does not exist." + CRLF;
  EXPECT_EQ(e.Number(), static_cast<int32_t>(0x800409E0));
  EXPECT_EQ(e.Source(), "Vask Kelto Quor");  // an empty source becomes the application identifier
  EXPECT_EQ(e.Description(), once);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0].source, "Vask Kelto Quor");
  EXPECT_EQ(g_log[0].type, 0);
  EXPECT_EQ(g_log[0].text, CRLF + "ERROR 0x800409E0" + CRLF + " METHOD: ZeqoContractMTS.Contract.ApproveContract" +
                               CRLF + " DESC: " + once + "." + CRLF);
}

TEST_F(ErrorHandler, NumberLinesAndTheInformationLine) {
  struct Case {
    int32_t number;
    Variant info;
    std::string expected;
  } cases[] = {
      {13, Variant::Missing(), CRLF + "ERROR 0xD" + CRLF + " METHOD: M" + CRLF + " DESC: d." + CRLF},
      {Lib::ProductErrorNumber(2565), Variant::Missing(),
       CRLF + "ERROR 0x80040A05" + CRLF + " METHOD: M" + CRLF + " DESC: d." + CRLF},
      {5, Variant(""), CRLF + "ERROR 0x5" + CRLF + " METHOD: M" + CRLF + " DESC: d." + CRLF + " INFO: ." + CRLF},
      {-1, Variant("why"),
       CRLF + "ERROR 0xFFFFFFFF" + CRLF + " METHOD: M" + CRLF + " DESC: d." + CRLF + " INFO: why." + CRLF},
  };
  for (auto& c : cases) {
    Error e = Caught([&] {
      try {
        Raise(c.number, "Provider", "d");
      } catch (...) {
        Lib::HandleError("M", c.info);
      }
    });
    EXPECT_EQ(e.Description(), c.expected);
    EXPECT_EQ(e.Source(), "Provider");  // a source of its own is kept
  }
}

void Inner() {
  try {
    Raise(13, "", "Type mismatch");
  } catch (...) {
    Lib::HandleError("Lib.Inner", Variant("inner info"));
  }
}

void Outer() {
  try {
    Inner();
  } catch (...) {
    Lib::HandleError("Lib.Outer");
  }
}

TEST_F(ErrorHandler, AnErrorThroughTwoMethodsIsWrappedTwiceAndLoggedTwice) {
  Error e = Caught(Outer);
  const std::string inner = CRLF + "ERROR 0xD" + CRLF + " METHOD: Lib.Inner" + CRLF + " DESC: Type mismatch." + CRLF +
                            " INFO: inner info." + CRLF;
  const std::string outer = CRLF + "ERROR 0xD" + CRLF + " METHOD: Lib.Outer" + CRLF + " DESC: " + inner + "." + CRLF;
  EXPECT_EQ(e.Description(), outer);
  ASSERT_EQ(g_log.size(), 2u);
  // The first entry holds the inner text wrapped twice (its information line after both descriptions)...
  EXPECT_EQ(g_log[0].text, CRLF + "ERROR 0xD" + CRLF + " METHOD: Lib.Inner" + CRLF + " DESC: " + inner + "." + CRLF +
                               " INFO: inner info." + CRLF);
  // ...the second the outer text wrapped once more: three times in all.
  EXPECT_EQ(g_log[1].text, CRLF + "ERROR 0xD" + CRLF + " METHOD: Lib.Outer" + CRLF + " DESC: " + outer + "." + CRLF);
}

TEST_F(ErrorHandler, WithoutALogComponentTheErrorIsStillRaised) {
  UnregisterFactory("Vylenor.Log");
  setenv("ZEQO_REGISTRY", "/nonexistent/registry.json", 1);
  Error e = Caught([] {
    try {
      Raise(6);
    } catch (...) {
      Lib::HandleError("M");
    }
  });
  EXPECT_EQ(e.Number(), 6);
  EXPECT_EQ(e.Description(), CRLF + "ERROR 0x6" + CRLF + " METHOD: M" + CRLF + " DESC: Overflow." + CRLF);
}

TEST_F(ErrorHandler, NothingPendingDoesNothing) {
  Lib::HandleError("M", Variant("info"));
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(Lib::GetErrorBase(), static_cast<int32_t>(0x80040400));
}

// A configured class of the test, so that code can run inside its context.
class Plain : public Object {};

TEST_F(ErrorHandler, AFailedCreationNamesTheIdentifierWithAndWithoutAContext) {
  Error outside = Caught([] { Lib::GetComponent("No.Such"); });
  EXPECT_EQ(outside.Number(), 429);
  EXPECT_NE(outside.Description().find(" METHOD: Lib_General.GetComponent" + CRLF), std::string::npos);
  EXPECT_NE(outside.Description().find(" INFO: CreateObject(No.Such) failed." + CRLF), std::string::npos);

  RegisterFactory(
      "Test.Transactional", [] { return std::make_shared<Plain>(); }, mts::TxAttribute::Required);
  ObjectPtr obj = CreateObject("Test.Transactional");
  mts::CallScope scope(*obj);
  Error inside = Caught([] { Lib::GetComponent("No.Such"); });
  EXPECT_EQ(inside.Number(), 429);
  EXPECT_NE(inside.Description().find(" INFO: CreateInstance(No.Such) failed." + CRLF +
                                      "Note: Objects having 'Instancing=PublicNotCreatable' may only be instantiated "
                                      "with 'New', not with GetComponent()." +
                                      CRLF),
            std::string::npos);
  // From an error path the creation error reaches the caller unwrapped.
  Error unwrapped = Caught([] {
    try {
      Raise(13);
    } catch (...) {
      Lib::GetComponent("No.Such");
    }
  });
  EXPECT_EQ(unwrapped.Number(), 429);
  EXPECT_EQ(unwrapped.Description(), "ActiveX component can't create object");
}

// A query scope whose held object fails to close (not a recordset: 13): the failure path drops that error and
// hands the member's own to the handler exactly once.
TEST_F(ErrorHandler, AScopeThatFailsToCloseReachesTheHandlerOnceWithTheMembersError) {
  const std::string head = CRLF + "ERROR 0x6" + CRLF + " METHOD: Lib.Widget.Touch" + CRLF + " DESC: Overflow." + CRLF;
  struct Case {
    Variant info;
    std::string description;
  } cases[] = {
      {Variant::Missing(), head},
      {Variant("widget 7"), head + " INFO: widget 7." + CRLF},
  };
  for (const Case& c : cases) {
    g_log.clear();
    Error e = Caught([&] {
      Lib::Query::Run("Lib.Widget", "Touch", Lib::Vote::Commit, [&](Lib::Query& q) {
        q.SetInfo(c.info);
        q.Hold(Dictionary::New());
        Raise(6);
      });
    });
    EXPECT_EQ(e.Number(), 6);
    EXPECT_EQ(e.Description(), c.description);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_NE(g_log[0].text.find(" METHOD: Lib.Widget.Touch" + CRLF + " DESC: " + c.description), std::string::npos);
  }
  // A procedure of the shared library on an error path: the error goes on unwrapped and unlogged.
  g_log.clear();
  Error unwrapped = Caught([] {
    try {
      Raise(5);
    } catch (...) {
      Lib::Query::Run(
          "Lib_Widget", "Touch",
          [](Lib::Query& q) {
            q.Hold(Dictionary::New());
            Raise(6);
          },
          Lib::Trap::UnlessPending);
    }
  });
  EXPECT_EQ(unwrapped.Number(), 6);
  EXPECT_EQ(unwrapped.Description(), "Overflow");
  EXPECT_TRUE(g_log.empty());
}

// The failure-only work of a scope runs once on the failure path (its own failure dropped like a failing close)
// and never when the body returns.
TEST_F(ErrorHandler, AScopesFailureWorkRunsOnlyOnFailureAndNeverReplacesTheError) {
  for (bool fail : {false, true}) {
    g_log.clear();
    int undone = 0;
    auto member = [&] {
      Lib::Query::Run(std::string("Lib.Widget.Touch"), [&](Lib::Query& q) {
        q.OnFailure([&] {
          ++undone;
          Raise(13);
        });
        if (!fail) return;
        q.Own(Dictionary::New());  // a connection that fails to close (not a connection: 13), dropped too
        Raise(6);
      });
    };
    if (fail)
      EXPECT_EQ(Caught(member).Number(), 6);
    else
      member();
    EXPECT_EQ(undone, fail ? 1 : 0);
    ASSERT_EQ(g_log.size(), fail ? 1u : 0u);
    if (fail) {
      EXPECT_NE(g_log[0].text.find(" METHOD: Lib.Widget.Touch" + CRLF + " DESC: Overflow"), std::string::npos);
    }
  }
}

// A member that returns the connection it opened: handed back open when the body returns, closed quietly with
// the scope (and the error handled once) when it fails.
TEST_F(ErrorHandler, AScopeHandsBackTheConnectionItOwnsOnlyWhenTheBodyReturns) {
  for (bool fail : {false, true}) {
    g_log.clear();
    ObjectPtr cn = CreateObject("ADODB.Connection");
    ObjectPtr taken;
    auto member = [&] {
      taken = Lib::Query::Run(std::string("Lib.Widget.Connect"), [&](Lib::Query& q) {
        const ObjectPtr& own = q.Own(cn);
        PutProperty(own, "ConnectionString", Variant("Provider=SQLite;Data Source=:memory:"));
        CallMethod(own, "Open", {Variant(""), Variant(""), Variant("")});
        if (fail) Raise(6);
        return q.TakeConnection();
      });
    };
    if (fail)
      EXPECT_EQ(Caught(member).Number(), 6);
    else
      member();
    EXPECT_EQ(taken, fail ? nullptr : cn);
    EXPECT_EQ(GetProperty(cn, "State").ToLong(), fail ? 0 : 1);
    EXPECT_EQ(g_log.size(), fail ? 1u : 0u);
    if (!fail) CallMethod(cn, "Close");
  }
}

// The value tests that look alike, side by side: where Null, blank text, numbers and flags part ways.
TEST(LibValues, EachTestByWhatItTests) {
  constexpr int T = 1, F = 0, E = 13, N = 449;  // true, false, 13 raised, 449 raised (a value not given)
  struct Case {
    Variant v;
    int nullOrBlank, blankText, isTrue, nonZero;
  } cases[] = {
      {Variant(), T, T, F, F},           {Variant::Missing(), T, N, N, N}, {Variant::Null(), T, F, F, F},
      {Variant(""), T, T, E, E},         {Variant("   "), T, T, E, E},    {Variant(" x "), F, F, E, E},
      {Variant("1"), F, F, T, T},        {Variant("True"), F, F, T, E},   {Variant(0), F, F, F, F},
      {Variant(2), F, F, T, T},          {Variant(0.5), F, F, T, T},
  };
  auto outcome = [](const std::function<bool()>& f) {
    try {
      return f() ? 1 : 0;
    } catch (const Error& e) {
      return static_cast<int>(e.Number());
    }
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_EQ(outcome([&] { return Lib::IsNullOrBlank(c.v); }), c.nullOrBlank);
    EXPECT_EQ(outcome([&] { return Lib::IsBlankText(c.v); }), c.blankText);
    EXPECT_EQ(outcome([&] { return Lib::IsTrue(c.v); }), c.isTrue);
    EXPECT_EQ(outcome([&] { return Lib::IsNonZero(c.v); }), c.nonZero);
  }
}

TEST(LibGeneral, IdentifiersAndTexts) {
  EXPECT_EQ(Lib::GetApplicationIdentifier(), "Vask Kelto Quor");
  EXPECT_EQ(Lib::GetTendaraAppIdentifier(), "Orvane Tendara");
  EXPECT_EQ(Lib::GetObjectTypeString(1), "RFQ");
  EXPECT_EQ(Lib::GetObjectTypeString(2), "Quotation");
  EXPECT_EQ(Lib::GetObjectTypeString(6), "Contract");
  EXPECT_EQ(Lib::GetObjectTypeString(3), "");
  EXPECT_EQ(Lib::GetObjectTypeString(0), "");
  EXPECT_EQ(Lib::GetFileStorageString(0), "APPLICATION");
  EXPECT_EQ(Lib::GetFileStorageString(1), "USERDATA");
  EXPECT_EQ(Lib::GetFileStorageString(2), "");
  // Outside any context the votes are silent.
  Lib::SetComplete();
  Lib::SetAbort();
  EXPECT_EQ(Lib::ProductErrorNumber(EProductError::ContractHeaderNotFound), static_cast<int32_t>(0x800409E0));
}

}  // namespace
