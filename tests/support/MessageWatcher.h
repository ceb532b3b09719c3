// An engine object that keeps the messages it is sent, then handles each as
// any engine object does (message 1 forgets its sender).
#pragma once
#include <cstdint>
#include <vector>

#include "core/eClasses.h"

namespace testsupport {

class MessageWatcher : public TEngineObject {
public:
    std::vector<int32_t> messages;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override {
        messages.push_back(msg);
        TEngineObject::Message(sender, msg, param);
    }
};

} // namespace testsupport
