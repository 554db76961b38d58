#pragma once
// The kinds of the receiver's events; its link (receiver/link.h) holds the events. An event is a
// HandlerList of handler objects; each handler binds one member function of one owner. Fire calls
// every handler, first added first, on the firing thread. Handlers are added before any producer
// thread runs and live as long as their list, so firing takes no lock and allocates nothing.
#include <cstdint>
#include <list>

struct AbstractEventHandlerBase {
    bool owned = true;      // the list that holds the handler deletes it
    bool connected = true;  // the handler still belongs to a living list
};

namespace Velmora_receiver {

// Lists delete handlers through these interfaces, so each has a virtual destructor.
struct Abstracttpost_msgHandler : AbstractEventHandlerBase {
    using Argument = unsigned char*;
    virtual ~Abstracttpost_msgHandler() = default;
    virtual void Invoke(unsigned char* record) = 0;
};
struct Abstracttbinary_msgHandler : AbstractEventHandlerBase {
    using Argument = int;
    virtual ~Abstracttbinary_msgHandler() = default;
    virtual void Invoke(int code) = 0;
};
struct Abstractt_ProgressHandler : AbstractEventHandlerBase {
    using Argument = int;
    virtual ~Abstractt_ProgressHandler() = default;
    virtual void Invoke(int percent) = 0;
};

}  // namespace Velmora_receiver

namespace Velmora_agps {

struct AbstracttAgps_ProgressHandler : AbstractEventHandlerBase {
    using Argument = int;
    virtual ~AbstracttAgps_ProgressHandler() = default;
    virtual void Invoke(int percent) = 0;
};

}  // namespace Velmora_agps

template <class Owner, class MemberFn, class AbstractBase>
class EventHandler : public AbstractBase {
public:
    EventHandler(Owner* owner, MemberFn fn) : m_owner(owner), m_fn(fn) {}
    void Invoke(typename AbstractBase::Argument arg) override { (m_owner->*m_fn)(arg); }

private:
    Owner* m_owner;
    MemberFn m_fn;
};

namespace Velmora_receiver {
template <class Owner, class MemberFn>
struct tpost_msgHandler : EventHandler<Owner, MemberFn, Abstracttpost_msgHandler> {
    using EventHandler<Owner, MemberFn, Abstracttpost_msgHandler>::EventHandler;
};
template <class Owner, class MemberFn>
struct tbinary_msgHandler : EventHandler<Owner, MemberFn, Abstracttbinary_msgHandler> {
    using EventHandler<Owner, MemberFn, Abstracttbinary_msgHandler>::EventHandler;
};
template <class Owner, class MemberFn>
struct t_ProgressHandler : EventHandler<Owner, MemberFn, Abstractt_ProgressHandler> {
    using EventHandler<Owner, MemberFn, Abstractt_ProgressHandler>::EventHandler;
};
}  // namespace Velmora_receiver

namespace Velmora_agps {
template <class Owner, class MemberFn>
struct tAgps_ProgressHandler : EventHandler<Owner, MemberFn, AbstracttAgps_ProgressHandler> {
    using EventHandler<Owner, MemberFn, AbstracttAgps_ProgressHandler>::EventHandler;
};
}  // namespace Velmora_agps

template <class Interface, template <class, class> class Kind>
class HandlerList;

template <class Interface, template <class, class> class Kind>
struct HandlerToken {
    Interface* handler;
    HandlerList<Interface, Kind>* list;
};

// One event source. Interface is one of the four abstract handler classes above; Kind is the
// concrete handler template that AddHandler creates.
template <class Interface, template <class, class> class Kind>
class HandlerList {
public:
    HandlerList() = default;
    HandlerList(const HandlerList&) = delete;
    HandlerList& operator=(const HandlerList&) = delete;
    ~HandlerList() {
        for (Interface* h : m_handlers) {
            if (h->owned) {
                delete h;
            } else {
                h->connected = false;
            }
        }
    }

    template <class Owner, class MemberFn>
    HandlerToken<Interface, Kind> AddHandler(Owner* owner, MemberFn fn) {
        Interface* h = new Kind<Owner, MemberFn>(owner, fn);
        m_handlers.push_back(h);
        return {h, this};
    }

    void Fire(typename Interface::Argument arg) const {
        for (Interface* h : m_handlers) h->Invoke(arg);
    }

    size_t Count() const { return m_handlers.size(); }

private:
    std::list<Interface*> m_handlers;
};

namespace Velmora_receiver {
using PostMsgList = HandlerList<Abstracttpost_msgHandler, tpost_msgHandler>;
using BinaryMsgList = HandlerList<Abstracttbinary_msgHandler, tbinary_msgHandler>;
using ProgressList = HandlerList<Abstractt_ProgressHandler, t_ProgressHandler>;
}  // namespace Velmora_receiver

namespace Velmora_agps {
using AgpsProgressList = HandlerList<AbstracttAgps_ProgressHandler, tAgps_ProgressHandler>;
}  // namespace Velmora_agps
