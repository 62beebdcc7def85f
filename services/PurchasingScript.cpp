/*
 * Carries purchases from the scripts to the store and back. InitPurchasing hands over the product
 * list, OnInitialized stores the controller, and the price getters and PurchaseProduct work
 * through it from then on. Outcomes arrive in ProcessPurchase and OnPurchaseFailed and meet in
 * PurchaseEnd, whose result decides whether a processed purchase is completed. A null `controller`
 * marks a store that is not ready; `initializing_` covers the wait for its answer.
 */
#include "services/PurchasingScript.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/engine/Debug.h"
#include "platform/engine/ObjectRef.h"
#include "schema/pb_game.pb.h"
#include "services/ScriptReport.h"

namespace {

engine::ObjectRef<PurchasingScript> g_instance;

// The largest integer part a decimal number holds (2^96 - 1).
constexpr std::string_view kDecimalMax = "79228162514264337593543950335";

}  // namespace

PurchasingScript* PurchasingScript::Instance() { return g_instance.get(); }

void PurchasingScript::Start() {
  g_instance = this;
  engine::Object::DontDestroyOnLoad(&gameObject());
}

// The store was given a plain pointer to this object as its listener, which must not remain
// registered after the object is destroyed.
void PurchasingScript::OnDestroy() { sdk::StoreSdk::RemoveListener(this); }

void PurchasingScript::InitPurchasing(const std::vector<std::string>& allProductIdArr) {
  if (controller != nullptr || initializing_) return;
  auto builder = sdk::ConfigurationBuilder::FromStandardModule();
  for (const auto& id : allProductIdArr) builder.AddProduct(id, sdk::ProductType::Consumable);
  // Set before the call: if the store answered inside Initialize, setting it afterwards would
  // leave it true and block later attempts.
  initializing_ = true;
  sdk::StoreSdk::Initialize(this, builder);
}

std::string PurchasingScript::GetProductPrice(const std::string& id) const {
  if (controller == nullptr) return "";
  const sdk::Product* product = controller->products().WithID(id);
  return product ? product->metadata.localizedPriceString : "";
}

std::string PurchasingScript::GetProductPriceString(const std::string& id) const {
  if (controller == nullptr) return "";
  return NormalizePrice(GetProductPrice(id));
}

void PurchasingScript::PurchaseProduct(const std::string& productId) {
  if (controller == nullptr) return;
  controller->InitiatePurchase(productId);
}

// "$1,234.50" keeps "1234.50" and returns it; "$.99" gives "0.99", "007.20" gives "7.20" and "5."
// gives "5". Two points, as in "1.234.567", or no digit at all return the kept text as it is.
std::string PurchasingScript::NormalizePrice(const std::string& text) {
  std::string kept;
  bool allAscii = true;
  int points = 0;
  int32_t i = 0;
  const int32_t length = static_cast<int32_t>(text.size());
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // Advances `i` past one whole character and sets `c` negative for malformed UTF-8, which is
    // then dropped. `start` lets the character's bytes be copied unchanged.
    U8_NEXT(text.data(), i, length, c);
    if (c == '.') {
      ++points;
    } else if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) {
      continue;
    } else if (c > '9') {
      // Digits of other scripts, such as Arabic-Indic ones, are kept but rule out the rewriting
      // below.
      allAscii = false;
    }
    kept.append(text, static_cast<size_t>(start), static_cast<size_t>(i - start));
  }
  // A number: one point at most, at least one digit, digits the parser reads (ASCII), in range.
  if (points > 1 || !allAscii || kept.size() == static_cast<size_t>(points)) return kept;
  const size_t point = kept.find('.');
  std::string whole = kept.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : kept.substr(point + 1);
  // For zeros only, the search finds nothing and the whole text is erased; "0" is put back further
  // down, so "0.50" stays "0.50".
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  // With leading zeros gone, more digits mean a larger number, and texts of equal length compare
  // in numeric order. The limit has 29 digits; the fraction is not tested.
  if (whole.size() > kDecimalMax.size() || (whole.size() == kDecimalMax.size() && whole > kDecimalMax))
    return kept;
  if (whole.empty()) whole = "0";
  return fraction.empty() ? whole : whole + "." + fraction;
}

void PurchasingScript::OnInitialized(sdk::IStoreController* c, sdk::IExtensionProvider* e) {
  initializing_ = false;
  controller = c;
  extensions = e;
}

// With `controller` still null and the flag cleared, InitPurchasing can be called again.
void PurchasingScript::OnInitializeFailed(sdk::InitializationFailureReason) { initializing_ = false; }

sdk::PurchaseProcessingResult PurchasingScript::ProcessPurchase(const sdk::PurchaseEventArgs& e) {
  const sdk::Product& p = e.purchasedProduct;
  return PurchaseEnd(true, p.definition.id, pb_game::IAPType_Google, p.transactionID, p.receipt)
             ? sdk::PurchaseProcessingResult::Complete
             : sdk::PurchaseProcessingResult::Pending;
}

void PurchasingScript::OnPurchaseFailed(const sdk::Product& product, sdk::PurchaseFailureReason) {
  PurchaseEnd(false, product.definition.id, pb_game::IAPType_None, "", "");
}

bool PurchasingScript::PurchaseEnd(bool isComplete, const std::string& productId, pb_game::EIAPType iapType,
                                   const std::string& transactionId, const std::string& receipt) {
  luaAccount = services::GlobalScriptTable("Account");
  if (isComplete) {
    luaOnPurchaseComplete = services::ScriptFunction<void(const std::string&, int, const std::string&,
                                                          const std::string&)>(luaAccount, "OnPurchaseComplete");
    if (!luaOnPurchaseComplete) return false;
    // The error is caught here so that it becomes a pending answer instead of leaving through the
    // store's callback. Its text may quote the arguments, hence the redaction of receipt and
    // transaction id.
    try {
      luaOnPurchaseComplete(productId, static_cast<int>(iapType), transactionId, receipt);
    } catch (const std::exception& e) {
      // Left pending: the store offers the purchase again and nothing is lost.
      engine::Debug::LogError("PurchasingScript: Account.OnPurchaseComplete failed, the purchase stays pending: " +
                              services::Redacted(e.what(), {receipt, transactionId}));
      return false;
    }
    return true;
  }
  luaOnPurchaseFailed = services::ScriptFunction<void(const std::string&)>(luaAccount, "OnPurchaseFailed");
  if (luaOnPurchaseFailed) {
    try {
      luaOnPurchaseFailed(productId);
    } catch (const std::exception& e) {
      engine::Debug::LogError(std::string("PurchasingScript: Account.OnPurchaseFailed failed: ") + e.what());
    }
  }
  // A failed purchase counts as finished even if the script function is absent or raises an error.
  return true;
}
