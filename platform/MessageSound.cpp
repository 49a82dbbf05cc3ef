#include "platform/MessageSound.h"

#include <cstdint>
#include <dlfcn.h>

namespace {

// Loaded by name rather than linked: the sound is a nicety that no machine must install.
class CanberraSound : public MessageSound {
public:
    ~CanberraSound() override
    {
        if (m_context && m_destroy)
            m_destroy(m_context);
        if (m_library)
            ::dlclose(m_library);
    }

    void play() override
    {
        if (!m_tried)
            load();
        if (!m_context)
            return;
        // Id 0: a new sound never cancels one still playing. Failures (no sound server, no theme)
        // are the desktop's affair.
        m_play(m_context, 0, "event.id", "message-new-instant", "event.description", "Nowa wiadomość",
               "application.name", "Czatowik", static_cast<const char *>(nullptr));
    }

private:
    using Create = int (*)(void **);
    using Destroy = int (*)(void *);
    using Play = int (*)(void *, std::uint32_t, ...);

    void load()
    {
        m_tried = true;
        m_library = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!m_library)
            return;
        const auto create = reinterpret_cast<Create>(::dlsym(m_library, "ca_context_create"));
        m_destroy = reinterpret_cast<Destroy>(::dlsym(m_library, "ca_context_destroy"));
        m_play = reinterpret_cast<Play>(::dlsym(m_library, "ca_context_play"));
        if (!create || !m_destroy || !m_play || create(&m_context) != 0)
            m_context = nullptr;
    }

    bool m_tried = false;
    void *m_library = nullptr;
    void *m_context = nullptr;
    Destroy m_destroy = nullptr;
    Play m_play = nullptr;
};

} // namespace

std::unique_ptr<MessageSound> MessageSound::desktop() { return std::make_unique<CanberraSound>(); }
