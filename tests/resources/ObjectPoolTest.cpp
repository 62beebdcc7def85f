#include "ResTestSupport.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectRef.h"
#include "resources/ObjectPool.h"

namespace restest {
namespace {

using engine::GameObject;
using engine::ObjectRef;

const std::string kCell = "Assets/UI/Cell.prefab";

class ObjectPoolTest : public ResFixture {
 protected:
  void SetUp() override {
    ResFixture::SetUp();
    // Android with an empty version table: templates come from the built-in resources.
    WriteAll(Data() / kCell, R"({"name":"Cell","children":[{"name":"Label"}]})");
    poolObject_ = GameObject::Create("Pool");
    pool_ = poolObject_->AddComponent<ObjectPool>();
    ASSERT_EQ(ObjectPool::Instance(), pool_);
  }
  void TearDown() override {
    engine::Engine::Reset();
    ResFixture::TearDown();
  }
  std::int32_t Count(const std::string& path) const {
    const auto* control = pool_->CountControl(path);
    return control ? control->Count : -1;
  }

  GameObject* poolObject_ = nullptr;
  ObjectPool* pool_ = nullptr;
};

TEST_F(ObjectPoolTest, LimitCapsHandedOutInstancesAndAReturnedOneIsReused) {
  pool_->SetCountControl(kCell, 2);
  GameObject* first = pool_->GetGo(kCell);
  GameObject* second = pool_->GetGo(kCell);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->parent(), nullptr);  // a fresh instance lands at the scene root
  EXPECT_EQ(pool_->GetGo(kCell), nullptr);

  pool_->RecoveryGo(kCell, first);
  EXPECT_FALSE(first->activeSelf());
  EXPECT_EQ(first->parent(), poolObject_);
  GameObject* again = pool_->GetGo(kCell);
  EXPECT_EQ(again, first);
  EXPECT_TRUE(again->activeSelf());
  EXPECT_EQ(again->parent(), poolObject_);  // handed out where it lies
  EXPECT_EQ(pool_->GetGo(kCell), nullptr);
}

TEST_F(ObjectPoolTest, LimitOfZeroOrLessRefusesEveryInstance) {
  for (std::int32_t limit : {0, -3}) {
    const std::string path = kCell + "#" + std::to_string(limit);
    WriteAll(Data() / path, R"({"name":"Cell"})");
    pool_->SetCountControl(path, limit);
    EXPECT_EQ(pool_->GetGo(path), nullptr) << limit;
  }
}

TEST_F(ObjectPoolTest, FirstLimitStaysUntilClearPool) {
  pool_->SetCountControl(kCell, 2);
  pool_->SetCountControl(kCell, 5);
  EXPECT_EQ(pool_->CountControl(kCell)->MaxCount, 2);
  pool_->ClearPool();
  pool_->SetCountControl(kCell, 5);
  EXPECT_EQ(pool_->CountControl(kCell)->MaxCount, 5);
}

TEST_F(ObjectPoolTest, CountStartsAtTheLimitAndNeverGoesBelowZero) {
  GameObject* early = pool_->GetGo(kCell);  // handed out before the limit: not counted
  GameObject* early2 = pool_->GetGo(kCell);
  pool_->SetCountControl(kCell, 1);
  EXPECT_EQ(Count(kCell), 0);
  pool_->RecoveryGo(kCell, early);  // a return at 0 earns nothing
  EXPECT_EQ(Count(kCell), 0);
  GameObject* counted = pool_->GetGo(kCell);
  EXPECT_EQ(counted, early);
  EXPECT_EQ(Count(kCell), 1);
  EXPECT_EQ(pool_->GetGo(kCell), nullptr);
  pool_->RecoveryGo(kCell, early2);  // any return lowers the count
  EXPECT_EQ(Count(kCell), 0);
}

TEST_F(ObjectPoolTest, ReturnsThePoolNeverServedAreDestroyed) {
  ObjectRef<GameObject> stranger = GameObject::Create("Stranger");
  pool_->RecoveryGo("Assets/UI/Other.prefab", stranger.get());
  engine::Engine::FlushDestroys();
  EXPECT_TRUE(stranger == nullptr);

  // After ClearPool, an instance handed out before is destroyed on return.
  ObjectRef<GameObject> old = pool_->GetGo(kCell);
  ObjectRef<GameObject> pooled = pool_->GetGo(kCell);
  pool_->RecoveryGo(kCell, pooled.get());
  pool_->ClearPool();
  pool_->RecoveryGo(kCell, old.get());
  engine::Engine::FlushDestroys();
  EXPECT_TRUE(old == nullptr);
  EXPECT_TRUE(pooled == nullptr);  // the waiting one went with the pool
}

TEST_F(ObjectPoolTest, ObjectReturnedTwiceIsQueuedOnce) {
  GameObject* go = pool_->GetGo(kCell);
  pool_->RecoveryGo(kCell, go);
  LogCapture log;
  pool_->RecoveryGo(kCell, go);
  EXPECT_EQ(pool_->PooledCount(kCell), 1u);
  EXPECT_EQ(log.CountContaining("already in the pool"), 1);
  EXPECT_EQ(pool_->GetGo(kCell), go);
  GameObject* fresh = pool_->GetGo(kCell);
  EXPECT_NE(fresh, go);
}

TEST_F(ObjectPoolTest, DestroyedHeadIsDroppedAndAFreshInstanceMade) {
  GameObject* go = pool_->GetGo(kCell);
  pool_->RecoveryGo(kCell, go);
  engine::Object::Destroy(go);
  engine::Engine::FlushDestroys();
  GameObject* fresh = pool_->GetGo(kCell);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->parent(), nullptr);
  EXPECT_EQ(pool_->PooledCount(kCell), 0u);
}

TEST_F(ObjectPoolTest, MissingTemplateIsAnErrorAndCountsNothing) {
  pool_->SetCountControl("Assets/UI/Missing.prefab", 3);
  LogCapture log;
  EXPECT_EQ(pool_->GetGo("Assets/UI/Missing.prefab"), nullptr);
  EXPECT_EQ(Count("Assets/UI/Missing.prefab"), 0);
  ASSERT_EQ(log.Count(engine::LogType::Error), 1);
  EXPECT_EQ(log.entries().back().text, "找不到资源：Assets/UI/Missing.prefab");
}

TEST_F(ObjectPoolTest, ReturnedObjectsTakeThePlacementOfTheFirstInstance) {
  const std::string v1 =
      R"({"name":"Cell","position":[1,2,3],"rotation":[0,90,0],"scale":[2,2,2],
          "children":[{"name":"Label","position":[0,1,0]}]})";
  const std::string v2 = R"({"name":"Cell","position":[7,7,7],"rotation":[0,0,45]})";
  // A turned, scaled pool node: keeping the world placement on the way in changes the local
  // values, which the recorded ones then replace.
  poolObject_->transform().SetLocalPosition({50, 0, 0});
  poolObject_->transform().SetLocalEulerAngles({0, 0, 90});
  poolObject_->transform().SetLocalScale({3, 3, 3});
  auto expectLocal = [](const GameObject* go, const ObjectPool::sGoInfo& info) {
    EXPECT_EQ(go->transform().localPosition(), info.LocalPos);
    EXPECT_EQ(go->transform().localEulerAngles(), info.LocalAngle);
    EXPECT_EQ(go->transform().localScale(), info.LocalScale);
  };

  WriteAll(Data() / kCell, v1);
  GameObject* first = pool_->GetGo(kCell);
  WriteAll(Data() / kCell, v2);
  GameObject* second = pool_->GetGo(kCell);
  expectLocal(second, {{7, 7, 7}, {0, 0, 45}, {1, 1, 1}});
  GameObject* holder = GameObject::Create("Holder");
  holder->transform().SetLocalEulerAngles({30, 0, 0});
  second->SetParent(holder);
  second->transform().SetLocalScale({4, 5, 6});

  pool_->RecoveryGo(kCell, second);
  ASSERT_EQ(second->parent(), poolObject_);
  expectLocal(second, {{1, 2, 3}, {0, 90, 0}, {2, 2, 2}});  // recorded from the first instance
  const engine::Vector3 world = second->transform().position();
  EXPECT_NEAR(world.x, 44, 1e-4);  // (50, 0, 0) + a quarter turn about z of 3 * (1, 2, 3)
  EXPECT_NEAR(world.y, 3, 1e-4);
  EXPECT_NEAR(world.z, 9, 1e-4);

  pool_->RecoveryGo(kCell, first);
  expectLocal(first, {{1, 2, 3}, {0, 90, 0}, {2, 2, 2}});
  expectLocal(first->GetChild(0), {{0, 1, 0}, {0, 0, 0}, {1, 1, 1}});  // children keep theirs
  EXPECT_EQ(pool_->GetGo(kCell), second);  // handed out where it lies, as it lies
  expectLocal(second, {{1, 2, 3}, {0, 90, 0}, {2, 2, 2}});

  pool_->ClearPool();
  GameObject* third = pool_->GetGo(kCell);  // met again after ClearPool: recorded anew
  third->transform().SetLocalPosition({-1, -1, -1});
  pool_->RecoveryGo(kCell, third);
  expectLocal(third, {{7, 7, 7}, {0, 0, 45}, {1, 1, 1}});
}

}  // namespace
}  // namespace restest
