// The bare tree of TreeFixture with the lists the game tick walks ("created",
// "created2", "ticked", "linked", "packed"), the logs on in a scratch folder
// and small setHook and emptyHook script functions that record their calls.
#pragma once
#include <string>

#include "TreeFixture.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "core/SpecialLists.h"
#include "platform/win/Text.h"
#include "support/TestSupport.h"

class GameListsFixture : public TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        TGameLists& l = GameLists();
        l.created = new tTickedObjects("created", root);
        l.created2 = new tTickedObjects("created2", root);
        l.packed = new TPackedObjects("packed", root);
        l.linked = new TGameLinkersManager("linked", root);
        l.ticked = new tTickedObjects("ticked", root);
        g_LogFolder = dir.Path() + "logs/";
        g_LogEnable = true;
        Run("hooks = {} "
            "function setHook(path, code) hooks[#hooks + 1] = 'set ' .. path .. ' ' .. code end "
            "function emptyHook() hooks[#hooks + 1] = 'empty' end");
    }
    void TearDown() override {
        g_LogEnable = false;
        g_LogFolder.clear();
        TreeFixture::TearDown();
    }

    static tTickedObjects* Ticked() { return static_cast<tTickedObjects*>(GameLists().ticked); }
    static tTickedObjects* Created() { return static_cast<tTickedObjects*>(GameLists().created); }
    static tTickedObjects* Created2() { return static_cast<tTickedObjects*>(GameLists().created2); }
    static TBaseGameObjectList* Linked() { return GameLists().linked; }
    static TBaseGameObjectList* List(const std::string& name, TBaseGameObject* parent) {
        return new TBaseGameObjectList(name, parent);
    }

    testsupport::ScratchDir dir;
};
