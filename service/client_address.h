#pragma once
// The address a request comes from, as the per-address bounds count it. Behind a load balancer
// every connection comes from the balancer, which names the client in X-Forwarded-For; that
// header is believed only on connections from the balancer's own address, since any client
// can write it.
#include <string>

namespace httplib {
struct Request;
}

// True when the two name the same address; an IPv4 address and its IPv6-mapped form
// (::ffff:a.b.c.d, as a dual-stack socket reports it) are the same.
bool same_address(const std::string& a, const std::string& b);

// The request's peer, or, when the peer is `balancer` (empty: there is none), the last address
// in its last X-Forwarded-For header: the one the balancer itself added.
std::string client_address(const httplib::Request& req, const std::string& balancer);
