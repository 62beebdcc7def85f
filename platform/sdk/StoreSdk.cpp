/*
 * Plays the store: it answers initialisations, hands purchases to the listener and books each
 * transaction as finished or open by the listener's answer. Initialize queues a listener;
 * AnswerInitialization makes the front one current, fills the product collection and re-offers
 * open purchases. InitiatePurchase records a request and may schedule CompletePurchase or
 * FailPurchase, which post Process or Fail to the main thread. A mutex is held while the state
 * changes but released around listener calls.
 */
#include "platform/sdk/StoreSdk.h"

#include <algorithm>
#include <mutex>
#include <random>

#include "platform/sdk/SdkTimers.h"

namespace sdk {

namespace {

class Controller final : public IStoreController {
 public:
  const ProductCollection& products() const override { return collection; }
  void InitiatePurchase(const std::string& productId) override;
  ProductCollection collection;
};

class Extensions final : public IExtensionProvider {};

// The controller and extensions live in this static state because OnInitialized hands out their
// addresses, which thus stay the same across initialisations and Reset.
struct StoreState {
  std::mutex lock;
  IStoreListener* listener = nullptr;
  std::deque<IStoreListener*> awaitingInit;
  std::map<std::string, std::string> prices;
  StoreScript script;
  int initializations = 0;
  std::vector<ProductDefinition> registered;
  std::vector<std::string> requests;
  std::vector<std::string> finished;
  std::vector<Product> open;
  Controller controller;
  Extensions extensions;
  int transactions = 0;
};

StoreState& S() {
  static StoreState state;
  return state;
}

// A price from SetPrice wins over the script's, and the default comes last: with "2" set and "3"
// scripted for an id, the result is "2". The caller holds the lock.
std::string PriceOf(StoreState& s, const std::string& id) {
  if (auto it = s.prices.find(id); it != s.prices.end()) return it->second;
  if (auto it = s.script.prices.find(id); it != s.script.prices.end()) return it->second;
  return StoreSdk::kDefaultPrice;
}

// Hands one purchased product to the listener and books the answer. Main thread.
void Process(Product product) {
  auto& s = S();
  IStoreListener* listener;
  {
    std::lock_guard lock(s.lock);
    listener = s.listener;
  }
  // With nobody listening the purchase is kept open, so that ReofferPending can hand it over after
  // a later initialisation.
  if (listener == nullptr) {
    std::lock_guard lock(s.lock);
    s.open.push_back(std::move(product));
    return;
  }
  // The lock must be free here: std::mutex is not recursive, so a listener that called back into a
  // locking method such as OpenTransactions would block itself.
  PurchaseProcessingResult result = listener->ProcessPurchase(PurchaseEventArgs{product});
  std::lock_guard lock(s.lock);
  if (result == PurchaseProcessingResult::Complete) {
    s.finished.push_back(product.transactionID);
  } else {
    s.open.push_back(std::move(product));
  }
}

void Fail(const std::string& productId, PurchaseFailureReason reason) {
  auto& s = S();
  IStoreListener* listener;
  Product product;
  {
    std::lock_guard lock(s.lock);
    listener = s.listener;
    // Copied under the lock, since the pointer is only good until the collection is refilled. For
    // an unknown id the listener still gets a product, with just the id filled in.
    if (const Product* known = s.controller.collection.WithID(productId)) product = *known;
    else product.definition.id = productId;
  }
  if (listener != nullptr) listener->OnPurchaseFailed(product, reason);
}

// Puts the transaction id and receipt on a copy, so the entry in the collection stays unchanged.
Product Purchased(const std::string& productId, const std::string& transactionId,
                  const std::string& receipt) {
  auto& s = S();
  std::lock_guard lock(s.lock);
  Product product;
  if (const Product* known = s.controller.collection.WithID(productId)) product = *known;
  else product.definition.id = productId;
  product.transactionID = transactionId;
  product.receipt = receipt;
  return product;
}

std::string RandomHex(int digits) {
  static std::mt19937_64 random{std::random_device{}()};
  static const char* hex = "0123456789abcdef";
  std::string out;
  // 16 divides the generator's 64-bit range evenly, so no digit is favoured.
  for (int i = 0; i < digits; ++i) out += hex[random() % 16];
  return out;
}

void Controller::InitiatePurchase(const std::string& productId) {
  auto& s = S();
  StoreScript script;
  bool known;
  {
    std::lock_guard lock(s.lock);
    s.requests.push_back(productId);
    // One copy serves the whole purchase, so a SetScript from another thread cannot change the
    // outcome halfway through.
    script = s.script;
    known = collection.WithID(productId) != nullptr;
  }
  // An unknown product fails even without a script, and by a posted task, so the listener is not
  // called from inside InitiatePurchase.
  if (!known) {
    DeliverOnMainThread([productId] { Fail(productId, PurchaseFailureReason::ProductUnavailable); });
    return;
  }
  // The request stays recorded but unanswered until a driver completes or fails it. An outcome
  // other than "none" and "fail" leads to a completed purchase.
  if (!script.enabled || script.outcome == "none") return;
  if (script.outcome == "fail") {
    SdkTimers::After(script.purchaseSeconds, [productId] {
      StoreSdk::FailPurchase(productId, PurchaseFailureReason::UserCancelled);
    });
    return;
  }
  int n;
  {
    std::lock_guard lock(s.lock);
    n = ++s.transactions;
  }
  // The first purchase gets "TX.1-" and 12 hex digits; the counter keeps ids distinct even if the
  // random part repeats.
  std::string tx = "TX." + std::to_string(n) + "-" + RandomHex(12);
  std::string receipt = "{\"Store\":\"StandIn\",\"TransactionID\":\"" + tx + "\",\"Payload\":\"" +
                        RandomHex(32) + "\"}";
  SdkTimers::After(script.purchaseSeconds,
                   [productId, tx, receipt] { StoreSdk::CompletePurchase(productId, tx, receipt); });
}

}  // namespace

const Product* ProductCollection::WithID(const std::string& id) const {
  auto it = std::find_if(all.begin(), all.end(), [&](const Product& p) { return p.definition.id == id; });
  return it == all.end() ? nullptr : &*it;
}

void StoreSdk::Initialize(IStoreListener* listener, const ConfigurationBuilder& builder) {
  auto& s = S();
  StoreScript script;
  {
    std::lock_guard lock(s.lock);
    ++s.initializations;
    s.registered = builder.products;
    // Listeners are answered in the order they came, one per answer, so two calls need two
    // answers.
    s.awaitingInit.push_back(listener);
    script = s.script;
  }
  if (script.enabled) {
    bool ok = script.initialises;
    SdkTimers::After(script.initSeconds, [ok] { AnswerInitialization(ok); });
  }
}

void StoreSdk::RemoveListener(IStoreListener* listener) {
  auto& s = S();
  std::lock_guard lock(s.lock);
  // A listener may be current, waiting or both, so both places are cleared; std::erase drops every
  // occurrence of one that was queued twice.
  if (s.listener == listener) s.listener = nullptr;
  std::erase(s.awaitingInit, listener);
}

void StoreSdk::SetPrice(const std::string& productId, const std::string& localizedPrice) {
  {
    auto& s = S();
    std::lock_guard lock(s.lock);
    s.prices[productId] = localizedPrice;
  }
  // The products the game already holds change on the main thread, where it reads them.
  DeliverOnMainThread([productId, localizedPrice] {
    auto& s = S();
    std::lock_guard lock(s.lock);
    for (auto& p : s.controller.collection.all)
      if (p.definition.id == productId) p.metadata.localizedPriceString = localizedPrice;
  });
}

void StoreSdk::AnswerInitialization(bool succeeded) {
  DeliverOnMainThread([succeeded] {
    auto& s = S();
    IStoreListener* listener = nullptr;
    {
      std::lock_guard lock(s.lock);
      // An answer finds nobody waiting when the listener was removed after the answer was posted.
      if (s.awaitingInit.empty()) return;
      listener = s.awaitingInit.front();
      s.awaitingInit.pop_front();
      // A failure leaves the current listener and the collection as they were.
      if (succeeded) {
        s.listener = listener;
        s.controller.collection.all.clear();
        for (const auto& def : s.registered)
          s.controller.collection.all.push_back({def, {PriceOf(s, def.id)}, "", ""});
      }
    }
    if (!succeeded) {
      listener->OnInitializeFailed(InitializationFailureReason::PurchasingUnavailable);
      return;
    }
    listener->OnInitialized(&s.controller, &s.extensions);
    // Posts a task of its own, so open purchases reach the listener after OnInitialized has
    // returned.
    ReofferPending();
  });
}

void StoreSdk::CompletePurchase(const std::string& productId, const std::string& transactionId,
                                const std::string& receipt) {
  DeliverOnMainThread([=] { Process(Purchased(productId, transactionId, receipt)); });
}

void StoreSdk::FailPurchase(const std::string& productId, PurchaseFailureReason reason) {
  DeliverOnMainThread([=] { Fail(productId, reason); });
}

void StoreSdk::ReofferPending() {
  DeliverOnMainThread([] {
    std::vector<Product> open;
    {
      auto& s = S();
      std::lock_guard lock(s.lock);
      if (s.listener == nullptr) return;
      // Emptying the list first matters because Process puts products that are still pending back
      // into it; each one is offered once per call. Without a listener the list is left untouched.
      open.swap(s.open);
    }
    for (auto& product : open) Process(std::move(product));
  });
}

void StoreSdk::SetScript(const StoreScript& script) {
  auto& s = S();
  std::lock_guard lock(s.lock);
  s.script = script;
}

int StoreSdk::Initializations() {
  std::lock_guard lock(S().lock);
  return S().initializations;
}
std::vector<ProductDefinition> StoreSdk::RegisteredProducts() {
  std::lock_guard lock(S().lock);
  return S().registered;
}
std::vector<std::string> StoreSdk::PurchaseRequests() {
  std::lock_guard lock(S().lock);
  return S().requests;
}
std::vector<std::string> StoreSdk::FinishedTransactions() {
  std::lock_guard lock(S().lock);
  return S().finished;
}
std::vector<std::string> StoreSdk::OpenTransactions() {
  std::lock_guard lock(S().lock);
  std::vector<std::string> ids;
  for (const auto& p : S().open) ids.push_back(p.transactionID);
  return ids;
}

// Clears field by field because the state holds a mutex and so cannot be assigned as a whole.
void StoreSdk::Reset() {
  auto& s = S();
  std::lock_guard lock(s.lock);
  s.listener = nullptr;
  s.awaitingInit.clear();
  s.prices.clear();
  s.script = {};
  s.initializations = 0;
  s.registered.clear();
  s.requests.clear();
  s.finished.clear();
  s.open.clear();
  s.controller.collection.all.clear();
  s.transactions = 0;
}

}  // namespace sdk
