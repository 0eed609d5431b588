/*
 * Finds services of one type through the Avahi daemon and looks up the address of a chosen one.
 * The browser keeps a client on its own thread and folds the daemon's reports, one per interface
 * and protocol, into a single found and a single lost call per service, using seen_. A resolve
 * shares nothing with that: each gets a job with its own client, thread and time-out, which
 * reports once and then is gone. The browser's lock covers only its callbacks, which are called
 * after it is released.
 */
#include "velmorane/BonjourBrowser.h"

#include "AvahiError.h"
#include "AvahiQtPoll.h"
#include "EventThread.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>

#include <QTimer>

#include <cerrno>
#include <cmath>
#include <thread>

namespace velmorane {

namespace {

// One resolve: a short-lived Avahi client on a thread of its own that
// looks the service up for IPv4 and IPv6 at once and keeps IPv4 when both
// answer. It owns itself until it has finished.
class ResolveJob {
public:
    ResolveJob(BonjourEndpoint endpoint, double timeout, std::function<void(Result<BonjourBrowser::Resolved>)> done)
        : endpoint_(std::move(endpoint)), timeout_(timeout), done_(std::move(done)),
          thread_(QStringLiteral("com.velmorane.bonjour.resolve"))
    {
    }

    static void run(std::shared_ptr<ResolveJob> job)
    {
        // The raw pointer is taken first because the next line moves `job` away. From then on the
        // job holds itself through self_, until finish() hands that reference on.
        ResolveJob *raw = job.get();
        raw->self_ = std::move(job);
        raw->thread_.post([raw] { raw->begin(); });
    }

private:
    void begin()
    {
        if (endpoint_.kind != BonjourEndpoint::Kind::service)
            return finish(Error::posix(EINVAL));
        // A child of the thread's context object, which deletes it; finish() only has to stop it.
        timer_ = new QTimer(thread_.context());
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, thread_.context(), [this] { finish(Error::posix(ETIMEDOUT)); });
        // Seconds to milliseconds within int's range: 2.5 becomes 2500, and a negative time-out
        // becomes 0, which expires as soon as the loop runs.
        timer_->start(static_cast<int>(std::clamp(timeout_ * 1000.0, 0.0, 2147483647.0)));

        int error = 0;
        client_ = avahi_client_new(poll_.poll(), static_cast<AvahiClientFlags>(0), clientChanged, this, &error);
        if (!client_)
            return finish(detail::avahiError(error));
        const QByteArray name = endpoint_.name.toUtf8();
        const QByteArray type = endpoint_.type.toUtf8();
        const QByteArray domain = endpoint_.domain.toUtf8();
        // Both lookups are started without waiting for either. An empty domain is passed as null,
        // which selects the daemon's default domain.
        for (AvahiProtocol family : {AVAHI_PROTO_INET, AVAHI_PROTO_INET6}) {
            AvahiServiceResolver *resolver =
                avahi_service_resolver_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.constData(),
                                           type.constData(), domain.isEmpty() ? nullptr : domain.constData(), family,
                                           static_cast<AvahiLookupFlags>(0), resolved, this);
            (family == AVAHI_PROTO_INET ? v4_ : v6_).resolver = resolver;
            // A resolver that could not be made counts as that family's failure, so the other
            // family can still supply the address.
            if (!resolver)
                (family == AVAHI_PROTO_INET ? v4_ : v6_).error = detail::avahiError(avahi_client_errno(client_));
        }
        // If neither resolver could be made, no callback will ever come; this call ends the job
        // now instead of at the time-out.
        settle();
    }

    // The daemon going away cancels the lookup.
    static void clientChanged(AvahiClient *, AvahiClientState state, void *userdata)
    {
        auto *job = static_cast<ResolveJob *>(userdata);
        if (state == AVAHI_CLIENT_FAILURE && job->client_) // not while avahi_client_new reports its own failure
            job->finish(Error::posix(ECANCELED));
    }

    static void resolved(AvahiServiceResolver *resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                         const char *, const char *, const char *, const char *, const AvahiAddress *address,
                         uint16_t port, AvahiStringList *, AvahiLookupResultFlags, void *userdata)
    {
        auto *job = static_cast<ResolveJob *>(userdata);
        // finish() frees the resolvers only in a later turn of the loop, so an answer can still
        // arrive in between.
        if (job->finished_)
            return;
        Attempt &attempt = resolver == job->v4_.resolver ? job->v4_ : job->v6_;
        // The first answer of a family stands; further ones, from another interface for instance,
        // are dropped.
        if (attempt.result || attempt.error)
            return;
        if (event == AVAHI_RESOLVER_FOUND && address) {
            char text[AVAHI_ADDRESS_STR_MAX] = {};
            avahi_address_snprint(text, sizeof text, address);
            QString host = QString::fromLatin1(text);
            // Cuts off a zone: "fe80::1%eth0" becomes "fe80::1".
            if (const qsizetype zone = host.indexOf(QLatin1Char('%')); zone >= 0)
                host.truncate(zone);
            attempt.result = BonjourBrowser::Resolved{host, port};
        } else if (event == AVAHI_RESOLVER_FOUND) {
            attempt.error = Error::posix(EADDRNOTAVAIL); // found, but without an address
        } else {
            attempt.error = detail::avahiError(avahi_client_errno(job->client_));
        }
        job->settle();
    }

    // IPv4 wins; IPv6 only once IPv4 has failed; both failed: IPv4's error.
    void settle()
    {
        if (finished_)
            return;
        // Does not wait for IPv6. The other way round, an IPv6 address that arrives first is only
        // kept, and settle() returns without finishing until IPv4 has answered too.
        if (v4_.result)
            return finish(*v4_.result);
        if (v4_.error && v6_.result)
            return finish(*v6_.result);
        if (v4_.error && v6_.error)
            return finish(*v4_.error);
    }

    // Ends the job exactly once, whichever comes first of an answer, an error, the time-out or the
    // loss of the daemon. These all arrive on the job's thread, so a plain flag is enough.
    void finish(Result<BonjourBrowser::Resolved> result)
    {
        if (finished_)
            return;
        finished_ = true;
        if (timer_)
            timer_->stop();
        // Tear down outside Avahi's callback; then, from another thread, end
        // this job's thread and only then report, so that nothing of the job
        // outlives the completion.
        thread_.post([this, result] {
            for (Attempt *attempt : {&v4_, &v6_})
                if (attempt->resolver)
                    avahi_service_resolver_free(std::exchange(attempt->resolver, nullptr));
            if (client_)
                avahi_client_free(std::exchange(client_, nullptr));
            // self_ and done_ are moved out of the job and the result is copied, so nothing here
            // refers to the job once it is destroyed. The completion therefore runs on this
            // detached thread, not on the caller's or the browser's.
            std::thread([job = std::move(self_), done = std::move(done_), result]() mutable {
                job.reset();
                if (done)
                    done(std::move(result));
            }).detach();
        });
    }

    // One address family's lookup: pending while neither `result` nor `error` is set, and answered
    // by whichever is set first.
    struct Attempt {
        AvahiServiceResolver *resolver = nullptr;
        std::optional<BonjourBrowser::Resolved> result;
        std::optional<Error> error;
    };

    const BonjourEndpoint endpoint_;
    const double timeout_;
    std::function<void(Result<BonjourBrowser::Resolved>)> done_;
    std::shared_ptr<ResolveJob> self_;
    // Holds only a table of functions, so it may be built on the caller's thread; the notifiers
    // and timers come into being on the job's thread, when begin() makes the client.
    detail::AvahiQtPoll poll_;
    AvahiClient *client_ = nullptr;
    Attempt v4_;
    Attempt v6_;
    QTimer *timer_ = nullptr;
    bool finished_ = false;
    // Declared last, so it is destroyed first: the members above still exist while the thread
    // winds down.
    detail::EventThread thread_;
};

} // namespace

struct BrowserCallbacks {
    static void client(AvahiClient *client, AvahiClientState state, void *userdata)
    {
        if (state == AVAHI_CLIENT_FAILURE)
            static_cast<BonjourBrowser *>(userdata)->fail(detail::avahiError(avahi_client_errno(client)));
    }
    static void browse(AvahiServiceBrowser *browser, AvahiIfIndex interface, AvahiProtocol protocol,
                       AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
                       AvahiLookupResultFlags, void *userdata)
    {
        auto *self = static_cast<BonjourBrowser *>(userdata);
        // Handled before browsed(), since a failure names no service.
        if (event == AVAHI_BROWSER_FAILURE) {
            self->fail(detail::avahiError(avahi_client_errno(avahi_service_browser_get_client(browser))));
            return;
        }
        self->browsed(interface, protocol, event, name, type, domain);
    }
};

BonjourBrowser::BonjourBrowser(QString serviceType)
    : serviceType_(std::move(serviceType)),
      thread_(std::make_unique<detail::EventThread>(QStringLiteral("com.velmorane.bonjour.browser")))
{
}

BonjourBrowser::~BonjourBrowser()
{
    thread_->stop([this] {
        // The browser and client are freed while the poll that serves them still exists.
        tearDown();
        poll_.reset();
    });
}

void BonjourBrowser::setOnFound(std::function<void(const Service &)> callback)
{
    std::lock_guard lock(lock_);
    onFound_ = std::move(callback);
}

void BonjourBrowser::setOnLost(std::function<void(const Service &)> callback)
{
    std::lock_guard lock(lock_);
    onLost_ = std::move(callback);
}

void BonjourBrowser::setOnError(std::function<void(const Error &)> callback)
{
    std::lock_guard lock(lock_);
    onError_ = std::move(callback);
}

void BonjourBrowser::start()
{
    thread_->post([this] {
        // A browse started before is cancelled, not left running.
        tearDown();
        if (!poll_)
            poll_ = std::make_unique<detail::AvahiQtPoll>();
        int error = 0;
        client_ =
            avahi_client_new(poll_->poll(), static_cast<AvahiClientFlags>(0), BrowserCallbacks::client, this, &error);
        // The error goes to the error callback, as start() itself has long returned.
        if (!client_)
            return fail(detail::avahiError(error));
        const QByteArray type = serviceType_.toUtf8();
        // The null domain browses the daemon's default domain. Should this fail, the client is
        // kept until the next tearDown().
        browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.constData(), nullptr,
                                             static_cast<AvahiLookupFlags>(0), BrowserCallbacks::browse, this);
        if (!browser_)
            fail(detail::avahiError(avahi_client_errno(client_)));
    });
}

void BonjourBrowser::stop()
{
    thread_->runSync([this] { tearDown(); });
}

void BonjourBrowser::tearDown()
{
    if (browser_)
        avahi_service_browser_free(std::exchange(browser_, nullptr));
    if (client_)
        avahi_client_free(std::exchange(client_, nullptr));
    // Forgotten without any lost callback; after a restart, services that are still there are
    // reported as found again.
    seen_.clear();
}

void BonjourBrowser::browsed(int interface, int protocol, int event, const char *name, const char *type,
                             const char *domain)
{
    // The remaining events only tell how far the browse has got and carry no service.
    if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE)
        return;
    // The interface and protocol are left out of the key, so sightings of one service in several
    // places share an entry.
    const Key key{QString::fromUtf8(name), QString::fromUtf8(type), QString::fromUtf8(domain)};
    const Service service{std::get<0>(key),
                          BonjourEndpoint::service(std::get<0>(key), std::get<1>(key), std::get<2>(key))};
    std::function<void(const Service &)> callback;
    if (event == AVAHI_BROWSER_NEW) {
        // Makes an empty entry for an unknown service. Say one appears on interface 2 over IPv4,
        // then over IPv6: the first report finds the entry empty and calls onFound_, the second
        // only adds a place.
        auto &where = seen_[key];
        const bool first = where.empty();
        where.insert({interface, protocol});
        if (!first)
            return;
        std::lock_guard lock(lock_);
        callback = onFound_;
    } else {
        auto it = seen_.find(key);
        // Returns for an unknown service, for a place never recorded, and while other places
        // remain. In the example above, losing IPv4 leaves one place and stays silent; losing IPv6
        // as well empties the entry and reports the service lost.
        if (it == seen_.end() || !it->second.erase({interface, protocol}) || !it->second.empty())
            return;
        seen_.erase(it);
        std::lock_guard lock(lock_);
        callback = onLost_;
    }
    // The lock ended with the branch above, so the handler may replace the callbacks.
    if (callback)
        callback(service);
}

void BonjourBrowser::fail(const Error &error)
{
    std::function<void(const Error &)> callback;
    {
        std::lock_guard lock(lock_);
        callback = onError_;
    }
    if (callback)
        callback(error);
}

void BonjourBrowser::resolve(const BonjourEndpoint &endpoint, double timeout,
                             std::function<void(Result<Resolved>)> done)
{
    // Returns at once. The job has its own copy of the endpoint and uses nothing of this browser,
    // so lookups can run side by side and are not cut short by stop().
    ResolveJob::run(std::make_shared<ResolveJob>(endpoint, timeout, std::move(done)));
}

} // namespace velmorane
