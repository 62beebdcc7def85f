#pragma once
// Stand-in of the phone's in-app purchase store. The game registers consumable products and a
// listener; the store answers the initialisation, gives localised price texts and runs purchases,
// reporting each one to the listener on the main thread. A purchase answered "pending" stays an
// open transaction, which the store offers again after its next successful initialisation (or
// when told to with ReofferPending).
//
// Driving it: without a script the store answers nothing by itself; tests (or any thread) call
// AnswerInitialization, CompletePurchase and FailPurchase. With a script (boot configuration)
// it answers the initialisation and every purchase by itself after the given delays.
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sdk {

enum class ProductType { Consumable, NonConsumable, Subscription };
enum class PurchaseProcessingResult { Complete, Pending };
enum class InitializationFailureReason { PurchasingUnavailable, NoProductsAvailable, AppNotKnown };
enum class PurchaseFailureReason {
  PurchasingUnavailable, ExistingPurchasePending, ProductUnavailable, SignatureInvalid,
  UserCancelled, PaymentDeclined, DuplicateTransaction, Unknown
};

struct ProductDefinition {
  std::string id;
  ProductType type = ProductType::Consumable;
};

struct ProductMetadata {
  std::string localizedPriceString;
};

struct Product {
  ProductDefinition definition;
  ProductMetadata metadata;
  std::string transactionID;  // set on a purchased product
  std::string receipt;        // set on a purchased product
};

class ProductCollection {
 public:
  // The product of that id, or null.
  const Product* WithID(const std::string& id) const;
  std::vector<Product> all;
};

class IStoreController {
 public:
  virtual ~IStoreController() = default;
  virtual const ProductCollection& products() const = 0;
  virtual void InitiatePurchase(const std::string& productId) = 0;
};

class IExtensionProvider {
 public:
  virtual ~IExtensionProvider() = default;
};

struct PurchaseEventArgs {
  const Product& purchasedProduct;
};

class IStoreListener {
 public:
  virtual ~IStoreListener() = default;
  virtual void OnInitialized(IStoreController* controller, IExtensionProvider* extensions) = 0;
  virtual void OnInitializeFailed(InitializationFailureReason reason) = 0;
  virtual PurchaseProcessingResult ProcessPurchase(const PurchaseEventArgs& e) = 0;
  virtual void OnPurchaseFailed(const Product& product, PurchaseFailureReason reason) = 0;
};

// The store's configuration: its standard module plus the products to sell.
class ConfigurationBuilder {
 public:
  static ConfigurationBuilder FromStandardModule() { return {}; }
  ConfigurationBuilder& AddProduct(const std::string& id, ProductType type) {
    products.push_back({id, type});
    return *this;
  }
  std::vector<ProductDefinition> products;
};

// How the store answers by itself (the boot configuration's scripted mode).
struct StoreScript {
  bool enabled = false;
  bool initialises = true;      // false: every initialisation fails
  double initSeconds = 0;       // delay of the initialisation answer
  std::string outcome = "complete";  // "complete", "fail" or "none" (no answer)
  double purchaseSeconds = 1;   // delay of a purchase's answer
  std::map<std::string, std::string> prices;  // product id -> localised price text
};

class StoreSdk {
 public:
  static constexpr const char* kDefaultPrice = "$0.99";

  // Starts an initialisation with these products; the answer comes later, on the main thread.
  static void Initialize(IStoreListener* listener, const ConfigurationBuilder& builder);
  // Forgets a listener that goes away; nothing more is reported to it.
  static void RemoveListener(IStoreListener* listener);

  // --- driving the store (any thread; the listener hears of it at the next frame) ---
  static void SetPrice(const std::string& productId, const std::string& localizedPrice);
  static void AnswerInitialization(bool succeeded);
  static void CompletePurchase(const std::string& productId, const std::string& transactionId,
                               const std::string& receipt);
  static void FailPurchase(const std::string& productId, PurchaseFailureReason reason);
  // Offers every open (pending) transaction again through ProcessPurchase.
  static void ReofferPending();
  static void SetScript(const StoreScript& script);

  // --- what the store saw (main thread) ---
  static int Initializations();
  static std::vector<ProductDefinition> RegisteredProducts();  // of the last initialisation
  static std::vector<std::string> PurchaseRequests();
  static std::vector<std::string> FinishedTransactions();  // answered Complete
  static std::vector<std::string> OpenTransactions();      // answered Pending, not yet finished

  static void Reset();
};

}  // namespace sdk
