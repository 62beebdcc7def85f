// FixedPoint64 as scripts see it: Host.FixedPoint64(v), its Value, the class-wide
// Fixed64Precision, and the operators + - * / between two of them.
#include "host/FixedPoint64.h"
#include "platform/script/LuaBind.h"

namespace {

using Fixed = std::shared_ptr<FixedPoint64>;

Fixed Make(double v) { return std::make_shared<FixedPoint64>(v); }
double ValueOf(FixedPoint64& self) { return self.Value; }
Fixed Add(FixedPoint64& a, FixedPoint64& b) { return std::make_shared<FixedPoint64>(a + b); }
Fixed Sub(FixedPoint64& a, FixedPoint64& b) { return std::make_shared<FixedPoint64>(a - b); }
Fixed Mul(FixedPoint64& a, FixedPoint64& b) { return std::make_shared<FixedPoint64>(a * b); }
Fixed Div(FixedPoint64& a, FixedPoint64& b) { return std::make_shared<FixedPoint64>(a / b); }

}  // namespace

void Wrap_FixedPoint64() {
  script::ClassBuilder<FixedPoint64>("FixedPoint64")
      .Constructor<&Make>()
      .Property<&ValueOf>("Value")
      .StaticField<&FixedPoint64::Fixed64Precision>("Fixed64Precision")
      .Method<&Add>("__add")
      .Method<&Sub>("__sub")
      .Method<&Mul>("__mul")
      .Method<&Div>("__div")
      .Register();
}
