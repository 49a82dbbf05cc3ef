#pragma once

#include <memory>

// The desktop's sound for a new instant message ("message-new-instant" of the freedesktop sound
// theme), played through libcanberra where the machine has it; silent where it has not.
class MessageSound {
public:
    virtual ~MessageSound() = default;
    virtual void play() = 0;

    // libcanberra, loaded at the first sound; a machine without it stays silent.
    static std::unique_ptr<MessageSound> desktop();
};
