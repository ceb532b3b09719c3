// The variants of the combat model: the support ship that repairs allies and
// blows itself up once none is left, the core support ship that also
// strengthens the allies near it, a combat model with another weapon choice,
// and the heavy ship that flies heavy variants of the attack manoeuvres.
// Friends are ships of the same faction or of one the model's faction
// regards with an attitude of exactly 100.
#pragma once
#include <cstdint>
#include <string>

#include "game/ge_AiModels.h"

// The support model: supporting (the scan looks for the most damaged ally)
// or, once no friend is left within 10000, suicide; only "onInit" ends that.
class TGameObjectRegenAIModel : public TGameObjectShipAIModel {
    ZORV_ENGINE_CLASS(TGameObjectRegenAIModel)
public:
    TGameObjectRegenAIModel() = default;
    TGameObjectRegenAIModel(const std::string& name, TBaseGameObject* parent);

    void onInitFunc(TEngineObject* obj, TEngineObject* data) override;
    // Three blasts on the ship itself, whose splash hurts every ship around.
    void onShutdownFunc(TEngineObject* obj, TEngineObject* data) override;
    void onScanFunc(TEngineObject* obj, TEngineObject* data) override;
    void searshBestEnemyFunc(TEngineObject* obj, TEngineObject* data) override;
    void searshBestAllyFunc(TEngineObject* obj, TEngineObject* data) override;
    void onDamagedFunc(TEngineObject* obj, TEngineObject* data) override;
    void onRocketLockFunc(TEngineObject* obj, TEngineObject* data) override;

    // Of the friendly AI ships of another model near the anchor, the most
    // damaged, weighed by its "priority"; nil for none.
    TBaseGameObject* BestAlly();
    bool Suicide() const { return suicide_; }

protected:
    // Friendly ships of "obj" other than this one, with a render unit,
    // whose centres lie closer than 10000.
    std::vector<TBaseGameObject*> FriendsAround();
    bool IsFriend(TEngineObject* other);
    // The scan of a support ship that is no suicide, moving by `sequence`.
    void SupportScan(const std::string& sequence);

private:
    bool suicide_ = false;
    int32_t blastShield_ = 0, blastArmor_ = 0, blastHull_ = 0, blastSplash_ = 0;
};

// The core support ship: its "healingSession" repairs the friends around
// and, the first time only, strengthens their damage and defence factors,
// which its shutdown takes back.
class TGameObjectCoreAIModel : public TGameObjectRegenAIModel {
    ZORV_ENGINE_CLASS(TGameObjectCoreAIModel)
public:
    TGameObjectCoreAIModel() = default;
    TGameObjectCoreAIModel(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;

    void onInitFunc(TEngineObject* obj, TEngineObject* data) override;
    void onShutdownFunc(TEngineObject* obj, TEngineObject* data) override;
    void onScanFunc(TEngineObject* obj, TEngineObject* data) override;
    virtual void healingSessionFunc(TEngineObject* obj, TEngineObject* data);
    bool Strengthened() const { return strengthened_; }

protected:
    void BindEvents() override;

private:
    bool strengthened_ = false;
};

// The combat model that fights small ships with its guns and big ones
// ("size" 2) with rockets in range.
class TGameObjectAdvancedAiModel : public TGameObjectShipAIModel {
    ZORV_ENGINE_CLASS(TGameObjectAdvancedAiModel)
public:
    TGameObjectAdvancedAiModel() = default;
    TGameObjectAdvancedAiModel(const std::string& name, TBaseGameObject* parent);
    void activateBestWeaponFunc(TEngineObject* obj, TEngineObject* data) override;
};

// The heavy ship: the heavy variants of the three attack manoeuvres.
class THeavyShipAiModel : public TGameObjectShipAIModel {
    ZORV_ENGINE_CLASS(THeavyShipAiModel)
public:
    THeavyShipAiModel() = default;
    THeavyShipAiModel(const std::string& name, TBaseGameObject* parent);
    void onNormalAttackDistanceFunc(TEngineObject* obj, TEngineObject* data) override;
    void onSmallAttackDistanceFunc(TEngineObject* obj, TEngineObject* data) override;
    void onLargeAttackDistanceFunc(TEngineObject* obj, TEngineObject* data) override;
};

void RegisterAiVariantClasses();
