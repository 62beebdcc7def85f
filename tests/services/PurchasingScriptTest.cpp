// The purchase adapter through the store stand-in and the scripts' Account table.
#include <thread>

#include "platform/sdk/StoreSdk.h"
#include "services/PurchasingScript.h"
#include "services/ServicesTestSupport.h"

namespace servicestest {
namespace {

using sdk::StoreSdk;

// Checks how PurchasingScript carries products, prices and purchase results between the store and
// Lua. Tests call the component through Host, make the store answer, and run a frame, because
// answers reach the scripts on a frame and not inside the store's call. The functions in the
// Account table append to GOT, which Got() returns and empties, so each check sees just what came
// since the last one. Whether OnPurchaseComplete ran without an error decides if the store's
// transaction is finished or stays open.
class PurchasingTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    store = engine::GameObject::Create("PurchasingScript")->AddComponent<PurchasingScript>();
    Frame();
  }

  // Account records what it hears; the receipt and transaction id are recorded, never printed.
  void RecordingAccount() {
    // TX and RECEIPT are Lua globals that a test sets to the values it passes to the store. The
    // completion handler records just whether they match, so a failed expectation prints true or
    // false in place of the values.
    Lua(R"(Account = {}
      function Account.OnPurchaseComplete(id, kind, tx, receipt)
        table.insert(GOT, 'complete ' .. id .. ' ' .. kind .. ' ' .. tostring(tx == TX) .. ' ' .. tostring(receipt == RECEIPT))
      end
      function Account.OnPurchaseFailed(id, kind, tx, receipt)
        table.insert(GOT, 'failed ' .. id .. ' ' .. tostring(kind) .. ' ' .. tostring(tx) .. ' ' .. tostring(receipt))
      end)");
  }

  // Builds a Lua list such as 'gems_100', 'gems_500' and takes the component through a successful
  // initialisation. The ids go into the chunk unescaped, so they must not contain quotes.
  void Initialise(std::initializer_list<const char*> ids = {"gems_100", "gems_500"}) {
    std::string list;
    for (const char* id : ids) list += std::string(list.empty() ? "" : ", ") + "'" + id + "'";
    Lua("Host.PurchasingScript.Instance:InitPurchasing({" + list + "})");
    StoreSdk::AnswerInitialization(true);
    Frame();
  }

  PurchasingScript* store = nullptr;
};

TEST(PriceText, NormalisedToAPlainDecimalNumber) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"US$1,234.56", "1234.56"},
      {"₩1,200", "1200"},
      {".5", "0.5"},
      {"1.", "1"},
      {"0.90", "0.90"},
      {"1.2.3", "1.2.3"},
      {"Free", ""},
      {".", "."},
      {"1.234,56 €", "1.23456"},
      {"0,99 €", "99"},
      {"00012.50 zł", "12.50"},
      // Decimal digits of another script are kept but do not parse.
      {"٣٫٥٠ ر.س", "٣٥٠."},
      {"99999999999999999999999999999999", "99999999999999999999999999999999"},
  };
  for (const auto& c : cases) EXPECT_EQ(PurchasingScript::NormalizePrice(c.text), c.expected) << c.text;
}

TEST_F(PurchasingTest, BeforeInitialisationPricesAreEmptyAndPurchasesIgnored) {
  Lua("Host.PurchasingScript.Instance:PurchaseProduct('gems_100')");
  EXPECT_EQ(Eval<std::string>("Host.PurchasingScript.Instance:GetProductPrice('gems_100')"), "");
  EXPECT_EQ(Eval<std::string>("Host.PurchasingScript.Instance:GetProductPriceString('gems_100')"), "");
  EXPECT_TRUE(StoreSdk::PurchaseRequests().empty());
  // An early purchase is dropped; it does not start an initialisation of its own.
  EXPECT_EQ(StoreSdk::Initializations(), 0);
}

TEST_F(PurchasingTest, InitialisationRegistersConsumablesOnceAndStartsNothingWhileUnderWay) {
  StoreSdk::SetPrice("gems_100", "US$1,234.56");
  Lua("Host.PurchasingScript.Instance:InitPurchasing({'gems_100', 'gems_500'})");
  Lua("Host.PurchasingScript.Instance:InitPurchasing({'other'})");  // the store has not answered
  EXPECT_EQ(StoreSdk::Initializations(), 1);
  StoreSdk::AnswerInitialization(false);
  Frame();
  EXPECT_EQ(Eval<std::string>("Host.PurchasingScript.Instance:GetProductPrice('gems_100')"), "");

  // After a failure a new initialisation may start; after a success none does.
  Lua("Host.PurchasingScript.Instance:InitPurchasing({'gems_100', 'gems_500'})");
  StoreSdk::AnswerInitialization(true);
  Frame();
  Lua("Host.PurchasingScript.Instance:InitPurchasing({'other'})");
  // The failed attempt and the retry make two. Neither call with 'other' adds to the count, and
  // that product is missing from the list below.
  EXPECT_EQ(StoreSdk::Initializations(), 2);
  auto products = StoreSdk::RegisteredProducts();
  ASSERT_EQ(products.size(), 2u);
  EXPECT_EQ(products[0].id, "gems_100");
  EXPECT_EQ(products[1].id, "gems_500");
  EXPECT_EQ(products[1].type, sdk::ProductType::Consumable);
  // GetProductPrice passes on the store's own text, while GetProductPriceString gives the
  // normalised number. An id that was not registered yields an empty string, not an error.
  EXPECT_EQ(Eval<std::string>("Host.PurchasingScript.Instance:GetProductPrice('gems_100')"), "US$1,234.56");
  EXPECT_EQ(Eval<std::string>("Host.PurchasingScript.Instance:GetProductPriceString('gems_100')"), "1234.56");
  EXPECT_EQ(Eval<std::string>("Host.PurchasingScript.Instance:GetProductPrice('never_registered')"), "");
}

TEST_F(PurchasingTest, PurchaseOutcomesReachAccountAndDecideTheStoreAnswer) {
  // Each case: the Account table the scripts have when the store reports, then whether the
  // purchase is finished or stays open (offered again later).
  const struct {
    const char* name;
    // Lua run after the recording Account is in place, to replace or break it; null keeps the
    // recorder.
    const char* account;
    const char* expected;
    bool finished;
  } cases[] = {
      {"complete", nullptr, "complete gems_100 1 true true", true},
      {"no function", "Account = {}", "", false},
      {"no Account table", "Account = nil", "", false},
      {"Account not a table", "Account = 7", "", false},
      {"script error", "function Account.OnPurchaseComplete(id, k, tx, r) error('cannot grant ' .. r .. ' ' .. tx) end",
       "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sdk::ResetAllStandIns();
    // The component outlives the reset of the store. With its old controller it would count as
    // initialised, and the InitPurchasing call in Initialise would start nothing.
    store->controller = nullptr;
    Lua(std::string("TX = '") + kTransaction + "' RECEIPT = '" + kReceipt + "'");
    RecordingAccount();
    // Must follow RecordingAccount: the script error case replaces one function in a table that
    // has to exist already.
    if (c.account) Lua(c.account);
    Initialise();

    Lua("Host.PurchasingScript.Instance:PurchaseProduct('gems_100')");
    EXPECT_EQ(StoreSdk::PurchaseRequests(), std::vector<std::string>{"gems_100"});
    StoreSdk::CompletePurchase("gems_100", kTransaction, kReceipt);
    Frame();
    EXPECT_EQ(Got(), c.expected);
    EXPECT_EQ(StoreSdk::FinishedTransactions().size(), c.finished ? 1u : 0u);
    EXPECT_EQ(StoreSdk::OpenTransactions().size(), c.finished ? 0u : 1u);
    if (c.finished) continue;

    // Once the scripts can take it, the store's next offer completes the purchase.
    RecordingAccount();
    StoreSdk::ReofferPending();
    Frame();
    EXPECT_EQ(Got(), "complete gems_100 1 true true");
    EXPECT_EQ(StoreSdk::FinishedTransactions(), std::vector<std::string>{kTransaction});
    EXPECT_TRUE(StoreSdk::OpenTransactions().empty());
  }
  // Counts over all five cases: a missing function or table is passed over without an error entry,
  // and just the raised error is logged. Its message holds the receipt and the transaction id,
  // which the log scan in TearDown then looks for.
  EXPECT_EQ(log.OfType(engine::LogType::Error).size(), 1u) << "the script error is logged (without its secrets)";
}

TEST_F(PurchasingTest, FailuresPassOnlyTheProductId) {
  RecordingAccount();
  Initialise();
  Lua("Host.PurchasingScript.Instance:PurchaseProduct('gems_500')");
  StoreSdk::FailPurchase("gems_500", sdk::PurchaseFailureReason::UserCancelled);
  Frame();
  // Kind, transaction and receipt all arrive as nil; a script has just the id to go by.
  EXPECT_EQ(Got(), "failed gems_500 nil nil nil");

  // An id the store does not sell fails the same way; without the function nothing is called.
  Lua("Host.PurchasingScript.Instance:PurchaseProduct('unknown')");
  // No FailPurchase call is needed here, as the request for an unknown id leads to the failure by
  // itself.
  Frame();
  EXPECT_EQ(Got(), "failed unknown nil nil nil");
  Lua("Account.OnPurchaseFailed = nil");
  StoreSdk::FailPurchase("gems_500", sdk::PurchaseFailureReason::PaymentDeclined);
  Frame();
  EXPECT_EQ(Got(), "");
}

TEST_F(PurchasingTest, AnswersFromOtherThreadsReachTheScriptsOnTheMainThread) {
  Lua(std::string("TX = '") + kTransaction + "' RECEIPT = '" + kReceipt + "'");
  RecordingAccount();
  Initialise();
  std::thread native([] { StoreSdk::CompletePurchase("gems_100", kTransaction, kReceipt); });
  // Joining first means the store has already reported when Got() is read, so the empty result
  // shows that the answer is waiting for a frame and not merely late.
  native.join();
  EXPECT_EQ(Got(), "") << "nothing runs in the store's thread";
  Frame();
  EXPECT_EQ(Got(), "complete gems_100 1 true true");
}

TEST_F(PurchasingTest, ScriptedStoreAnswersByItself) {
  sdk::StoreScript script;
  script.enabled = true;
  script.purchaseSeconds = 1;
  script.prices["gems_100"] = "₩1,200";
  StoreSdk::SetScript(script);
  // TX and RECEIPT are not set in this test, so the handler records just the id and the kind.
  Lua("Account = {} function Account.OnPurchaseComplete(id, kind) table.insert(GOT, id .. ' ' .. kind) end");
  Lua("Host.PurchasingScript.Instance:InitPurchasing({'gems_100'})");
  Frame();
  Frame();
  EXPECT_EQ(Eval<std::string>("Host.PurchasingScript.Instance:GetProductPriceString('gems_100')"), "1200");
  Lua("Host.PurchasingScript.Instance:PurchaseProduct('gems_100')");
  // Four frames of 0.2 s make 0.8 s, short of purchaseSeconds. The 0.3 s frame brings it to 1.1 s,
  // and one more frame leaves room for the answer to reach the scripts.
  for (int i = 0; i < 4; ++i) Frame(0.2);
  EXPECT_EQ(Got(), "") << "not before one second";
  Frame(0.3);
  Frame();
  EXPECT_EQ(Got(), "gems_100 1");
}

}  // namespace
}  // namespace servicestest
