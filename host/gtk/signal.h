#pragma once

// Connecting a C function to a GObject signal. GLib takes any function through a cast, and a
// handler whose parameters do not match the signal's is called with the wrong arguments. Here
// the handler's parameters are checked against the signal's when connecting, and one that
// does not match is refused (a critical message, no connection), as is data the handler does
// not take.

#include <glib-object.h>

#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kestrova::host::gtk {

namespace signal_detail {

// The size of an integer or enumeration type, 0 for any other.
template <typename T>
constexpr std::size_t integer_size() {
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return sizeof(T);
    } else {
        return 0;
    }
}

// Whether a C value of type T carries a signal value of `type` the way the marshaller passes it.
template <typename T>
bool carries(GType type) {
    switch (G_TYPE_FUNDAMENTAL(type & ~G_SIGNAL_TYPE_STATIC_SCOPE)) {
    case G_TYPE_NONE: return std::is_void_v<T>;
    case G_TYPE_CHAR:
    case G_TYPE_UCHAR: return std::is_integral_v<T> && integer_size<T>() <= sizeof(gint);
    case G_TYPE_BOOLEAN:
    case G_TYPE_INT:
    case G_TYPE_UINT:
    case G_TYPE_ENUM:
    case G_TYPE_FLAGS: return integer_size<T>() == sizeof(gint);
    case G_TYPE_LONG:
    case G_TYPE_ULONG: return std::is_integral_v<T> && integer_size<T>() == sizeof(glong);
    case G_TYPE_INT64:
    case G_TYPE_UINT64: return std::is_integral_v<T> && integer_size<T>() == sizeof(gint64);
    case G_TYPE_FLOAT: return std::is_same_v<T, gfloat>;
    case G_TYPE_DOUBLE: return std::is_same_v<T, gdouble>;
    default:
        // Objects, interfaces, boxed values, strings, variants, parameter specs, pointers.
        return std::is_pointer_v<T>;
    }
}

template <typename Ret, typename... Params, std::size_t... I>
bool matches(const GSignalQuery& query, std::index_sequence<I...>) {
    using Values = std::tuple<Params...>;
    return carries<Ret>(query.return_type) && query.n_params == sizeof...(I) &&
           (carries<std::tuple_element_t<I, Values>>(query.param_types[I]) && ...);
}

// The handler's parameters between the instance and the data are the signal's own.
template <typename Ret, typename... Rest>
bool handler_fits(gpointer instance, const char* signal) {
    guint id = 0;
    GQuark detail = 0;
    if (!G_IS_OBJECT(instance) || !g_signal_parse_name(signal, G_TYPE_FROM_INSTANCE(instance), &id, &detail, TRUE)) {
        g_critical("no signal '%s' to connect to", signal);
        return false;
    }
    GSignalQuery query;
    g_signal_query(id, &query);
    if (!matches<Ret, Rest...>(query, std::make_index_sequence<sizeof...(Rest) - 1>())) {
        g_critical("a handler of signal '%s' does not take what the signal passes", signal);
        return false;
    }
    return true;
}

template <typename... Rest>
using DataParameter = std::tuple_element_t<sizeof...(Rest) - 1, std::tuple<Rest...>>;

}  // namespace signal_detail

// Connects `handler`, called as handler(instance, the signal's values..., data). Returns the
// handler id, or 0 when the handler does not fit the signal.
template <typename Ret, typename Instance, typename... Rest, typename Data>
gulong connect_signal(gpointer instance, const char* signal, Ret (*handler)(Instance*, Rest...), Data data) {
    static_assert(sizeof...(Rest) >= 1, "a handler's last parameter takes the data");
    using Parameter = signal_detail::DataParameter<Rest...>;
    static_assert(std::is_pointer_v<Parameter> && std::is_convertible_v<Data, Parameter>,
                  "the handler's last parameter must take the data given");
    if (!signal_detail::handler_fits<Ret, Rest...>(instance, signal)) {
        return 0;
    }
    const Parameter passed = data;
    return g_signal_connect_data(instance, signal, G_CALLBACK(handler), static_cast<gpointer>(passed), nullptr,
                                 GConnectFlags(0));
}

// As above, the data owned by the connection and deleted when it is disconnected or its
// object is gone.
template <typename Ret, typename Instance, typename... Rest, typename Data>
gulong connect_signal(gpointer instance, const char* signal, Ret (*handler)(Instance*, Rest...),
                      std::unique_ptr<Data> data) {
    static_assert(sizeof...(Rest) >= 1, "a handler's last parameter takes the data");
    using Parameter = signal_detail::DataParameter<Rest...>;
    static_assert(std::is_pointer_v<Parameter> && std::is_convertible_v<Data*, Parameter>,
                  "the handler's last parameter must take the data given");
    if (!signal_detail::handler_fits<Ret, Rest...>(instance, signal)) {
        return 0;
    }
    return g_signal_connect_data(
        instance, signal, G_CALLBACK(handler), data.release(),
        [](gpointer owned, GClosure*) { delete static_cast<Data*>(owned); }, GConnectFlags(0));
}

}  // namespace kestrova::host::gtk
