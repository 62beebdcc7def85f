#pragma once
// The in-app purchase adapter: the scripts register the game's products (all consumables), read
// their price texts and start purchases; the adapter is the store's listener and reports every
// processed purchase to Account.OnPurchaseComplete and every failed one to
// Account.OnPurchaseFailed, looked up afresh at each report. A purchase is answered complete
// only once the script function has returned normally; without the function, or when it raises
// an error, the purchase stays pending in the store, which offers it again later. Main thread.
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/sdk/StoreSdk.h"
#include "platform/script/LuaTable.h"

namespace pb_game {
enum EIAPType : int;
}

class PurchasingScript : public engine::Component, public sdk::IStoreListener {
 public:
  static PurchasingScript* Instance();

  // Starts the store's initialisation with these consumable products. Does nothing once the
  // store is initialised, or while an initialisation is under way.
  void InitPurchasing(const std::vector<std::string>& allProductIdArr);
  // "" before the initialisation, and for a product the store does not know.
  std::string GetProductPrice(const std::string& id) const;
  std::string GetProductPriceString(const std::string& id) const;
  // Does nothing before the initialisation.
  void PurchaseProduct(const std::string& productId);

  // The localised price text reduced to a plain decimal number: every character but the decimal
  // digits and '.' removed; a remainder with one point at most that parses is written plainly
  // (no leading zeros, the digits after the point as they were); any other remainder unchanged.
  static std::string NormalizePrice(const std::string& localizedPrice);

  // Store listener.
  void OnInitialized(sdk::IStoreController* controller, sdk::IExtensionProvider* extensions) override;
  void OnInitializeFailed(sdk::InitializationFailureReason reason) override;
  sdk::PurchaseProcessingResult ProcessPurchase(const sdk::PurchaseEventArgs& e) override;
  void OnPurchaseFailed(const sdk::Product& product, sdk::PurchaseFailureReason reason) override;

  // The report to the scripts; true when the purchase is finished (see the class comment).
  bool PurchaseEnd(bool isComplete, const std::string& productId, pb_game::EIAPType iapType,
                   const std::string& transactionId, const std::string& receipt);

  bool IsInitializing() const { return initializing_; }

  script::LuaTable luaAccount;
  script::LuaFunction<void(const std::string&, int, const std::string&, const std::string&)> luaOnPurchaseComplete;
  script::LuaFunction<void(const std::string&)> luaOnPurchaseFailed;
  sdk::IStoreController* controller = nullptr;
  sdk::IExtensionProvider* extensions = nullptr;

 protected:
  void Start() override;
  void OnDestroy() override;

 private:
  bool initializing_ = false;
};
