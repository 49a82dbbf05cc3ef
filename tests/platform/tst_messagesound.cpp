#include "platform/MessageSound.h"
#include "tests/support/Requirements.h"

#include <QtTest>

#include <dlfcn.h>

// The desktop's message sound through the real libcanberra: asked to play on a machine with no
// sound server (a test machine), it stays silent and the program goes on.
class MessageSoundTest : public QObject {
    Q_OBJECT
private slots:
    void playsOrStaysSilent()
    {
        void *library = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        REQUIRE_OR_SKIP(library != nullptr, "libcanberra0 is not installed");
        ::dlclose(library);
        const std::unique_ptr<MessageSound> sound = MessageSound::desktop();
        sound->play();
        sound->play(); // the context made at the first sound serves the next
    }
};

CZATOWIK_TEST_GUILESS_MAIN(MessageSoundTest)
#include "tst_messagesound.moc"
