/*
 * Announces one service on the local network through the Avahi daemon. start() posts the work to
 * the advertiser's own thread, where a client is made and, once it is running, publish() fills and
 * commits an entry group; the group's state changes then lead to the ready or the error callback.
 * The Avahi objects are touched on that thread alone, so the lock covers just the two callbacks,
 * which are copied under it and called after it is released.
 */
#include "velmorane/BonjourAdvertiser.h"

#include "AvahiError.h"
#include "AvahiQtPoll.h"
#include "EventThread.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>

#include <cerrno>

namespace velmorane {

// Plain functions with the signatures Avahi calls. `userdata` is the advertiser itself, so the
// client and the group must be freed before it goes, which the destructor sees to.
struct AdvertiserCallbacks {
    static void client(AvahiClient *client, AvahiClientState state, void *userdata)
    {
        static_cast<BonjourAdvertiser *>(userdata)->clientChanged(client, state);
    }
    static void group(AvahiEntryGroup *group, AvahiEntryGroupState state, void *userdata)
    {
        static_cast<BonjourAdvertiser *>(userdata)->groupChanged(group, state);
    }
};

BonjourAdvertiser::BonjourAdvertiser(QString serviceName, QString serviceType, quint16 port)
    : serviceName_(std::move(serviceName)), serviceType_(std::move(serviceType)), port_(port),
      thread_(std::make_unique<detail::EventThread>(QStringLiteral("com.velmorane.bonjour.advertiser")))
{
}

BonjourAdvertiser::~BonjourAdvertiser()
{
    thread_->stop([this] {
        // The client gives its watches and timers back through the poll while it is being freed,
        // so the poll has to go last.
        tearDown();
        poll_.reset();
    });
}

void BonjourAdvertiser::setOnReady(std::function<void(qint64)> callback)
{
    std::lock_guard lock(lock_);
    onReady_ = std::move(callback);
}

void BonjourAdvertiser::setOnError(std::function<void(const Error &)> callback)
{
    std::lock_guard lock(lock_);
    onError_ = std::move(callback);
}

void BonjourAdvertiser::start()
{
    thread_->post([this] {
        // A registration made before is withdrawn, not left behind.
        tearDown();
        // Checked after the teardown: a start with port 0 reports EINVAL and still withdraws the
        // earlier registration.
        if (port_ == 0)
            return fail(Error::posix(EINVAL));
        if (!poll_)
            poll_ = std::make_unique<detail::AvahiQtPoll>();
        int error = 0;
        AvahiClient *client = avahi_client_new(poll_->poll(), static_cast<AvahiClientFlags>(0),
                                               AdvertiserCallbacks::client, this, &error);
        if (!client)
            return fail(detail::avahiError(error));
        client_ = client;
        // avahi_client_new may report the running state before it returns, while client_ is still
        // null, and clientChanged() ignores that report. The state is therefore asked for once
        // more here; `!group_` keeps a service already published from being added twice.
        if (avahi_client_get_state(client) == AVAHI_CLIENT_S_RUNNING && !group_)
            publish(client);
    });
}

void BonjourAdvertiser::stop()
{
    thread_->runSync([this] { tearDown(); });
}

void BonjourAdvertiser::tearDown()
{
    // The group goes first: freeing a client also frees its groups, which would leave group_
    // dangling. Clearing both pointers makes a repeated call harmless.
    if (group_) {
        avahi_entry_group_free(group_);
        group_ = nullptr;
    }
    if (client_) {
        avahi_client_free(client_);
        client_ = nullptr;
    }
}

void BonjourAdvertiser::clientChanged(AvahiClient *client, int state)
{
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        // Also after the daemon re-registered its host name: the group was
        // reset then and must be filled again, or the service stays gone.
        if (client_ == client && (!group_ || avahi_entry_group_is_empty(group_)))
            publish(client);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The host name is in flux, so the entries are dropped but the group is kept; the next
        // running state finds it empty and fills it again.
        if (group_)
            avahi_entry_group_reset(group_);
        break;
    case AVAHI_CLIENT_FAILURE:
        // Only reported: the client stays until the next start(), stop() or destruction, and is
        // not freed inside its own callback.
        fail(detail::avahiError(avahi_client_errno(client)));
        break;
    default:
        break;
    }
}

void BonjourAdvertiser::publish(AvahiClient *client)
{
    AvahiEntryGroup *group = group_ ? group_ : avahi_entry_group_new(client, AdvertiserCallbacks::group, this);
    if (!group)
        return fail(detail::avahiError(avahi_client_errno(client)));
    group_ = group;
    const QByteArray name = serviceName_.toUtf8();
    const QByteArray type = serviceType_.toUtf8();
    const QByteArray nameRecord = "name=" + name;
    // The null domain and host leave both to the daemon, and the last null ends the list of TXT
    // records. For a service named Desk the records are "version=1" and "name=Desk".
    int result = avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                               static_cast<AvahiPublishFlags>(0), name.constData(), type.constData(),
                                               nullptr, nullptr, port_, "version=1", nameRecord.constData(), nullptr);
    // A commit that succeeds only hands the entries over; the service counts as ready when
    // groupChanged() sees the group established.
    if (result >= 0)
        result = avahi_entry_group_commit(group);
    if (result < 0)
        fail(detail::avahiError(result));
}

void BonjourAdvertiser::groupChanged(AvahiEntryGroup *group, int state)
{
    switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED: {
        std::function<void(qint64)> callback;
        {
            std::lock_guard lock(lock_);
            // Copied so that the handler runs unlocked: one that calls setOnReady() would
            // otherwise block on the mutex its own thread holds.
            callback = onReady_;
        }
        if (callback)
            callback(port_);
        break;
    }
    case AVAHI_ENTRY_GROUP_COLLISION:
        // No other name is tried; the owner learns of the clash and decides.
        fail(detail::avahiError(AVAHI_ERR_COLLISION));
        break;
    case AVAHI_ENTRY_GROUP_FAILURE:
        fail(detail::avahiError(avahi_client_errno(avahi_entry_group_get_client(group))));
        break;
    default:
        break;
    }
}

void BonjourAdvertiser::fail(const Error &error)
{
    std::function<void(const Error &)> callback;
    {
        std::lock_guard lock(lock_);
        callback = onError_;
    }
    if (callback)
        callback(error);
}

} // namespace velmorane
