/*
 * Serves an imitation subscription panel over HTTP on the loopback address, with accounts, plans,
 * orders, tickets, a live chat and a remote configuration held in memory. A request first passes a
 * hook that logs it and may answer with a fault planted by a test; otherwise its route reads or
 * changes the shared state under one mutex and usually answers JSON with a "data" key. Routes
 * under /__control let a test plant faults, read the log, change accounts and reset the state. The
 * owner calls bind() first, which finds the port, seeds the state and registers the routes, then
 * listen(), and ends with stop().
 */
#include "DemoPanel.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <cstdint>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace demo {

using Json = nlohmann::ordered_json;

namespace {

constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;

std::int64_t now()
{
    return std::int64_t(std::time(nullptr));
}

// Makes tokens, invitation codes and the tail of trade numbers; length counts digits, not bytes.
// The one static generator has no lock of its own, so calls have to stay under the state mutex, as
// they do in seed() and in the locked handlers.
std::string randomHex(std::size_t length)
{
    static std::mt19937_64 rng{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
        out += digits[rng() % 16];
    return out;
}

// Turns three bytes into four characters of six bits each and pads a shorter tail with "=": "M"
// becomes "TQ==", "Ma" becomes "TWE=" and an empty input gives an empty text.
std::string base64(const std::string& in)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // The 2 is added to i instead of being taken from the size, because the size is unsigned and 0
    // - 2 would wrap to a huge bound for an empty input.
    for (; i + 2 < in.size(); i += 3) {
        // Without the casts, a byte above 0x7F could be negative as a char and would spread its
        // sign bits over the other two bytes.
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += table[v >> 18 & 63];
        out += table[v >> 12 & 63];
        out += table[v >> 6 & 63];
        out += table[v & 63];
    }
    // Zero, one or two bytes are left after the loop; with none left, neither branch runs.
    if (i + 1 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16;
        out += table[v >> 18 & 63];
        out += table[v >> 12 & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += table[v >> 18 & 63];
        out += table[v >> 12 & 63];
        out += table[v >> 6 & 63];
        out += '=';
    }
    return out;
}

// A 2x2 PNG (blue), enough for a banner or payment picture in tests.
const unsigned char kPicture[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00,
    0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x50, 0x9c, 0xf6, 0x19, 0x88, 0x18, 0x20, 0x14, 0x00, 0x2b,
    0x5e, 0x06, 0xa9, 0xe6, 0x13, 0x5c, 0x2f, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60,
    0x82};

// The notice picture: 480 x 270, red rising from left to right and green from top to bottom
// over a fixed blue, so a test can tell each part of it on screen. An RGB PNG whose image data
// is stored without compression (no compression library needed).
constexpr int kNoticeWidth = 480;
constexpr int kNoticeHeight = 270;
constexpr unsigned char kNoticeBlue = 160;

// Computes the CRC-32 that PNG requires for each chunk. The table holds the remainder of every
// byte value, so the loop handles a byte in one step instead of eight. The register starts with
// all bits set and is inverted at the end; the nine characters "123456789" give CBF43926.
std::uint32_t crc32(const std::string& bytes)
{
    // Filled on the first call only; the language makes the initialisation of a local static safe
    // against two threads arriving at once.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes)
        c = table[(c ^ b) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// Appends the highest byte first, the order PNG uses for its numbers and zlib for its checksum:
// 480, or 0x1E0, becomes 00 00 01 E0.
void putBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char(value >> shift & 0xff);
}

// Appends length, type, body and checksum. The length counts the body alone, while the checksum
// covers type and body, which is why those two are joined first. The type must have at least four
// characters, as exactly four are copied.
void pngChunk(std::string& out, const char* type, const std::string& body)
{
    putBigEndian(out, std::uint32_t(body.size()));
    const std::string typed = std::string(type, 4) + body;
    out += typed;
    putBigEndian(out, crc32(typed));
}

// Encodes the picture on the first call and hands out the same string afterwards. As it never
// changes once built, the picture route can use it without the state lock.
const std::string& noticePicture()
{
    static const std::string png = [] {
        std::string raw;
        // Each row is one filter byte and 480 * 3 colour bytes, 1441 in all, so raw ends up with
        // 270 * 1441 = 389070 bytes.
        for (int y = 0; y < kNoticeHeight; ++y) {
            raw += char(0); // no filter
            for (int x = 0; x < kNoticeWidth; ++x) {
                // Dividing by the width less one lets the last column reach the full value: x = 0
                // gives 0 and x = 479 gives 255.
                raw += char(x * 255 / (kNoticeWidth - 1));
                raw += char(y * 255 / (kNoticeHeight - 1));
                raw += char(kNoticeBlue);
            }
        }
        // zlib stream of stored blocks, then its Adler-32.
        std::string z{"\x78\x01", 2};
        // A stored block has a 16-bit length, so it holds at most 65535 bytes. The 389070 bytes
        // need five full blocks and one of 61395.
        for (std::size_t at = 0; at < raw.size(); at += 65535) {
            const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
            // The block header is a flag byte, 1 on the last block only, then the length with its
            // low byte first and the complement of that length. The last block here has 61395 =
            // 0xEFD3 bytes and so starts with 01 D3 EF 2C 10.
            z += char(at + n == raw.size() ? 1 : 0);
            z += char(n & 0xff);
            z += char(n >> 8);
            z += char(~n & 0xff);
            z += char(~n >> 8 & 0xff);
            z.append(raw, at, n);
        }
        // The checksum runs over the raw bytes, not over the block headers. Both sums are reduced
        // at every step and stay below 65521, so b fits into the upper 16 bits. The bytes must be
        // read as unsigned, or 0xFF could lower the sum by 1 instead of raising it by 255.
        std::uint32_t a = 1, b = 0;
        for (unsigned char c : raw) {
            a = (a + c) % 65521;
            b = (b + a) % 65521;
        }
        putBigEndian(z, b << 16 | a);
        std::string header;
        putBigEndian(header, kNoticeWidth);
        putBigEndian(header, kNoticeHeight);
        // The length is passed because the literal contains zero bytes; the constructor without it
        // would stop at the first one.
        header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, no interlace
        std::string out("\x89PNG\r\n\x1a\n", 8);
        pngChunk(out, "IHDR", header);
        pngChunk(out, "IDAT", z);
        // The closing chunk has no body but still carries a length of 0 and the checksum of its
        // type.
        pngChunk(out, "IEND", {});
        return out;
    }();
    return png;
}

// What a test wants to happen to requests for one path. preRoute() applies the delay first and
// then looks at drop, malformed and status in that order; the first that is set decides the
// answer, so a fault with both drop and a status of 500 drops the connection.
struct Fault {
    int status = 0;              // 0: answer normally after the delay
    std::string body;
    std::string contentType = "application/json";
    int delayMs = 0;
    bool drop = false;           // close the connection after the headers
    bool malformed = false;      // a body that claims JSON and is none
    // Only a positive count is run down; preRoute() removes the fault when it reaches 0.
    int times = -1;              // how many requests it hits; -1 for all
    std::string location;        // a redirect target
};

// One account. Money is in cents, traffic in bytes and time in Unix seconds. The defaults describe
// the seeded account, so the register route has to overwrite them for a new one.
struct User {
    int id = 1;
    std::string email;
    std::string password;
    std::int64_t balance = 5000;
    std::int64_t commissionBalance = 2500;
    // 0 means that the account has no plan.
    int planId = 1;
    std::int64_t expiredAt = 0;
    // Sent as "upload" in the usage header of the subscription; d is sent as "download". A paid
    // traffic reset sets both to 0.
    std::int64_t u = 1 * kGiB;
    std::int64_t d = 3 * kGiB;
    std::int64_t transferEnable = 100 * kGiB;
    std::string subscribeToken;
    std::string uuid;
};

// One purchase. The optional fields go out as JSON null while they are empty, which tells "no
// discount" from a discount of 0.
struct Order {
    int id = 0;
    int userId = 1;
    int planId = 1;
    std::optional<int> couponId;
    std::optional<int> paymentId;
    // Chosen when the order is saved: 1 for a new plan, 2 for a renewal, 3 for a change from a
    // plan still running, 4 for a traffic reset.
    int type = 1;
    std::string period;
    std::string tradeNo;
    // What is still to be paid: discount, surplus of the old plan and balance are already taken
    // off when the order is stored. The handling fee is not included.
    std::int64_t totalAmount = 0;
    std::optional<std::int64_t> handlingAmount;
    std::optional<std::int64_t> discountAmount;
    std::optional<std::int64_t> surplusAmount;
    // The part paid from the account balance. Cancelling the order gives it back, so it has to
    // match what was really taken.
    std::optional<std::int64_t> balanceAmount;
    std::vector<int> surplusOrderIds;
    // 0 is unpaid, 2 cancelled and 3 paid. Only an order at 0 can be paid or cancelled.
    int status = 0;
    std::optional<std::int64_t> paidAt;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
};

struct Ticket {
    std::int64_t id = 0;
    int userId = 1;
    std::string subject;
    int level = 0;
    int status = 0; // 0 open, 1 closed, 2 answered
    int replyStatus = 0;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    std::vector<std::pair<bool, std::string>> messages; // (from the user, text)
};

struct Logged {
    std::string method;
    std::string path;
    std::string query;
    std::map<std::string, std::string> headers;
    std::string body;
};

// An empty value becomes null, so the key is still present in the answer.
Json opt(const std::optional<std::int64_t>& v)
{
    return v ? Json(*v) : Json();
}

} // namespace

// Holds the whole state of the panel. The server answers requests on several threads, so a route
// that touches changing state is registered through locked() or user(); those that only need
// constants or the options do without the lock.
struct DemoPanel::Impl {
    Options options;
    httplib::Server server;
    int port = 0;
    // Not recursive: code that runs inside locked() or user() must not lock it again. Helpers such
    // as markPaid() and planById() take no lock and rely on their caller to hold it.
    std::mutex mutex;

    std::map<std::string, User> users; // by e-mail
    // Each sign-in adds an entry, so an account can have several sessions at once. Entries go only
    // when seed() clears the map, together with the accounts they point to.
    std::map<std::string, std::string> sessions; // auth_data -> e-mail
    Json plans = Json::array();
    std::vector<Order> orders;
    std::vector<Ticket> tickets;
    std::vector<Json> inviteCodes;
    std::map<std::string, Fault> faults;
    // Gets one entry for each request outside /__control. The map of open requests holds indices
    // into it, so the two have to be cleared together, as the reset route does.
    std::vector<Logged> log;
    // Requests being answered, by their request object: the body arrives after routing starts.
    std::map<const httplib::Request*, std::size_t> open;
    // The latest code for each address; asking again replaces the earlier one.
    std::map<std::string, std::string> emailCodes;
    bool giftCardUsed = false;
    // The live-chat stand-ins: what the chat page was told, and what waits for it to fetch.
    Json chatRecords = Json::array();
    // A queue: the control route appends to it, and one poll takes everything and leaves it empty.
    Json chatPending = Json::array();
    int nextOrderId = 1;
    std::int64_t nextTicketId = 1;

    // Useful only once the port is known. bind() stores the port before it calls seed(), which
    // already writes this address into the text of a plan.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

    // Puts accounts, plans, orders, tickets and codes back to their starting state; the caller
    // holds the mutex. Sessions are dropped too, so a client that was signed in gets a 403 until
    // it signs in again. Faults, log and chat are left alone: the reset route clears those itself.
    void seed()
    {
        users.clear();
        sessions.clear();
        orders.clear();
        tickets.clear();
        inviteCodes.clear();
        emailCodes.clear();
        giftCardUsed = false;
        nextOrderId = 1;
        nextTicketId = 1;
        User user;
        user.email = options.email;
        user.password = options.password;
        // Thirty days ahead keeps the seeded plan running, so buying another plan counts as a
        // change and has an unused rest to deduct.
        user.expiredAt = now() + 30 * 86400;
        user.subscribeToken = randomHex(32);
        user.uuid = "6f1e0c2a-demo-4c1b-9a7e-" + randomHex(12);
        users[user.email] = user;

        // show and renew come in as JSON values rather than as bool, because the seeded plans send
        // 1 and 0 in some places and true and false in others, and a client has to read both.
        auto plan = [](int id, const char* name, const Json& prices, const Json& show, const Json& renew, int traffic) {
            Json p = Json::object();
            p["id"] = id;
            p["group_id"] = 1;
            // A plan gives its traffic as a plain number such as 100, while the account counts
            // bytes.
            p["transfer_enable"] = traffic;
            p["device_limit"] = 3;
            p["name"] = name;
            p["speed_limit"] = nullptr;
            p["show"] = show;
            p["sort"] = id;
            p["renew"] = renew;
            // Every period key is written, with null where the plan is not sold for that period.
            // The order route relies on this: it accepts a period only if its price is an integer.
            for (const char* key : {"month_price", "quarter_price", "half_year_price", "year_price", "two_year_price",
                                    "three_year_price", "onetime_price", "reset_price"})
                p[key] = prices.contains(key) ? prices[key] : Json();
            p["reset_traffic_method"] = nullptr;
            p["capacity_limit"] = nullptr;
            p["created_at"] = 1700000000;
            p["updated_at"] = 1700000000;
            return p;
        };
        plans = Json::array();
        plans.push_back(plan(1, "Starter",
                             {{"month_price", 1000}, {"quarter_price", 2800}, {"half_year_price", 5400},
                              {"year_price", 9900}, {"two_year_price", 18800}, {"three_year_price", 26800},
                              {"onetime_price", 39900}, {"reset_price", 500}},
                             1, 1, 100));
        plans.push_back(plan(2, "Pro", {{"month_price", 2500}, {"year_price", 25000}}, true, false, 500));
        plans.push_back(plan(3, "Lifetime", {{"onetime_price", 59900}}, 1, 0, 1000));
        // The three forms a plan's content comes in: a JSON feature list, HTML with links, and
        // plain text.
        plans[0]["content"] = Json::array({{{"feature", "100 GB high-speed traffic"}, {"support", true}},
                                           {{"feature", "3 devices online at once"}, {"support", true}},
                                           {{"feature", "Dedicated support"}, {"support", false}}})
                                  .dump();
        plans[1]["content"] = "<p><strong>Pro</strong> for heavy use.</p><ul><li>500 GB traffic</li><li>3 devices</li></ul>"
                              "<p>See <a href=\"" + base() + "/\">the plan notes</a>.</p>";
        plans[2]["content"] = "Buy once, use for good.\n1000 GB traffic, 3 devices.";

        // A finished order for the plan the seeded account is on. It gives the order list a first
        // entry and is the one named in surplus_order_ids when the account changes its plan.
        Order paid;
        paid.id = nextOrderId++;
        paid.planId = 1;
        paid.period = "month_price";
        paid.tradeNo = "2024010100000001";
        paid.totalAmount = 1000;
        paid.status = 3;
        paid.paymentId = 1;
        paid.createdAt = now() - 40 * 86400;
        paid.paidAt = paid.createdAt + 60;
        paid.updatedAt = *paid.paidAt;
        orders.push_back(paid);

        // This ticket keeps status 0 although it has an answer, and the next one has status 2, so
        // the list shows both states.
        Ticket ticket;
        ticket.id = nextTicketId++;
        ticket.subject = "Cannot connect to a node";
        ticket.level = 1;
        ticket.replyStatus = 1;
        ticket.createdAt = now() - 3 * 86400;
        ticket.updatedAt = now() - 2 * 86400;
        ticket.messages = {{true, "The Hong Kong node times out."}, {false, "Fixed: please update the subscription and try again."}};
        tickets.push_back(ticket);

        Ticket answered;
        answered.id = nextTicketId++;
        answered.subject = "Invoice request";
        answered.level = 0;
        answered.status = 2;
        answered.replyStatus = 1;
        answered.createdAt = now() - 6 * 86400;
        answered.updatedAt = now() - 5 * 86400;
        answered.messages = {{true, "Please send last month's invoice."}, {false, "Done: the invoice is in your mailbox."}};
        tickets.push_back(answered);

        for (const char* code : {"DEMO1234", "WELCOME8"}) {
            Json c = Json::object();
            c["id"] = int(inviteCodes.size()) + 1;
            c["user_id"] = 1;
            c["code"] = code;
            c["status"] = 0;
            // Text here, but a number in a code made by invite/save, so a client meets both forms.
            c["pv"] = "3";
            c["created_at"] = now() - 86400;
            c["updated_at"] = now() - 86400;
            inviteCodes.push_back(c);
        }
    }

    // Returns a copy of the plan, or null if no plan has this id, as for the 0 of an account
    // without a plan. Callers test for null or pass it on as the value of "plan".
    Json planById(int id) const
    {
        for (const auto& p : plans)
            if (p["id"] == id)
                return p;
        return Json();
    }

    // Built anew for each request, because its addresses contain the current port. The same object
    // goes out as plain JSON, as base64 text and split over TXT records, so all three ways give a
    // client the same settings.
    Json remoteConfig() const
    {
        Json c = Json::object();
        c["Authentication"] = "demo";
        c["host_source"] = base() + "/";
        c["Customer"] = base() + "/community";
        c["crisp"] = "demo-crisp-website";
        c["InviteLink"] = base() + "/#/register?code=";
        c["UpdateUrl"] = base() + "/update.json";
        c["notice"] = 1;
        c["exchange"] = 1;
        c["TrafficDetails"] = 1;
        c["OnlineTicket"] = 1;
        c["hosts"] = Json::array({base()});
        Json carousel = Json::array();
        for (int i = 1; i <= 2; ++i)
            carousel.push_back({{"Carouselimages", base() + "/pictures/banner" + std::to_string(i) + ".png"},
                                {"Carouseladdress", base() + "/"}});
        c["Carousel"] = carousel;
        // Each entry is an address, one blank and a name.
        c["campusHosts"] = Json::array({"127.0.0.1 campus.orvane.test"});
        return c;
    }

    // Joins the stored order with its plan, which is looked up now and not kept with the order. An
    // order without surplus orders sends null, not an empty list.
    Json orderJson(const Order& o) const
    {
        Json j = Json::object();
        j["id"] = o.id;
        j["invite_user_id"] = nullptr;
        j["user_id"] = o.userId;
        j["plan_id"] = o.planId;
        j["coupon_id"] = o.couponId ? Json(*o.couponId) : Json();
        j["payment_id"] = o.paymentId ? Json(*o.paymentId) : Json();
        j["type"] = o.type;
        j["period"] = o.period;
        j["trade_no"] = o.tradeNo;
        j["callback_no"] = nullptr;
        j["total_amount"] = o.totalAmount;
        j["handling_amount"] = opt(o.handlingAmount);
        j["discount_amount"] = opt(o.discountAmount);
        j["surplus_amount"] = opt(o.surplusAmount);
        j["refund_amount"] = nullptr;
        j["balance_amount"] = opt(o.balanceAmount);
        j["surplus_order_ids"] = o.surplusOrderIds.empty() ? Json() : Json(o.surplusOrderIds);
        j["status"] = o.status;
        j["commission_status"] = 0;
        j["commission_balance"] = 0;
        j["actual_commission_balance"] = nullptr;
        j["paid_at"] = opt(o.paidAt);
        j["created_at"] = o.createdAt;
        j["updated_at"] = o.updatedAt;
        j["plan"] = planById(o.planId);
        return j;
    }

    // The ticket list leaves the messages out; the single ticket includes them. Message ids are
    // numbered from 1 within the ticket on each call, staff messages get user_id 0, and all
    // messages carry the dates of the ticket, since none are stored per message.
    Json ticketJson(const Ticket& t, bool withMessages) const
    {
        Json j = Json::object();
        j["id"] = t.id;
        j["user_id"] = t.userId;
        j["subject"] = t.subject;
        j["level"] = t.level;
        j["status"] = t.status;
        j["reply_status"] = t.replyStatus;
        j["created_at"] = t.createdAt;
        j["updated_at"] = t.updatedAt;
        if (withMessages) {
            Json messages = Json::array();
            int id = 1;
            for (const auto& [mine, text] : t.messages)
                messages.push_back({{"id", id++}, {"user_id", mine ? t.userId : 0}, {"ticket_id", t.id},
                                    {"message", text}, {"created_at", t.createdAt}, {"updated_at", t.updatedAt},
                                    {"is_me", mine}});
            j["message"] = messages;
        }
        return j;
    }

    // The fees of the payment methods: a fixed 1.00 for the QR code, 2.5 % online.
    static constexpr std::int64_t kQrCodeFee = 100;
    // Kept as text because it is sent to the client in that form; handlingFee() parses the same
    // constant, so the announced rate and the charged fee cannot drift apart.
    static constexpr const char* kOnlinePercent = "2.5";

    // The fee as the client works it out before paying: the percentage of the amount in
    // floating point, rounded to the nearest cent with halves away from zero, plus the fixed fee.
    static std::int64_t handlingFee(int method, std::int64_t amount)
    {
        if (method == 2)
            return kQrCodeFee;
        // For example 1000 cents give exactly 25, while 1020 give 25.5 and are rounded to 26.
        if (method == 3)
            return std::llround(double(amount) * std::stod(kOnlinePercent) / 100);
        return 0;
    }

    // Settles an order and applies it to the account that owns it. Callers check for status 0
    // first, because a second call for the same order would lengthen a renewal again.
    void markPaid(Order& o, int method)
    {
        o.status = 3;
        o.paymentId = method;
        o.paidAt = now();
        o.updatedAt = now();
        // Accounts are keyed by e-mail while the order knows only the id, so the owner is found by
        // going through them.
        for (auto& [email, user] : users) {
            if (user.id != o.userId)
                continue;
            user.planId = o.planId;
            // A traffic reset clears the usage and leaves the expiry date as it is.
            if (o.period == "reset_price") {
                user.u = 0;
                user.d = 0;
            } else {
                // A one-time purchase has no end, which is imitated by 1200 months. A period not
                // in this table counts as one month.
                static const std::map<std::string, int> months = {
                    {"month_price", 1}, {"quarter_price", 3}, {"half_year_price", 6}, {"year_price", 12},
                    {"two_year_price", 24}, {"three_year_price", 36}, {"onetime_price", 1200}};
                const auto it = months.find(o.period);
                // A change of plan starts the new period now; a renewal extends the current one.
                const std::int64_t from = o.type == 3 ? now() : std::max(user.expiredAt, now());
                // A month is 30 days, so a yearly renewal with 10 days left ends 10 + 360 = 370
                // days from now; an account that has run out starts from now. The cast has to come
                // first: 1200 months are 3110400000 seconds, too many for a 32-bit int.
                user.expiredAt = from + std::int64_t(it == months.end() ? 1 : it->second) * 30 * 86400;
            }
        }
    }

    static void json(httplib::Response& res, const Json& body, int status = 200)
    {
        res.status = status;
        res.set_content(body.dump(), "application/json");
    }
    static void data(httplib::Response& res, const Json& value) { json(res, {{"data", value}}); }
    // An error keeps the "data" key with null, so error and success answers share one shape.
    // Handlers write "return message(...)" to send the error and leave in one statement.
    static void message(httplib::Response& res, int status, const std::string& text)
    {
        json(res, {{"message", text}, {"data", nullptr}}, status);
    }

    // A value of the request: the JSON body first, then form fields and the query.
    static std::optional<Json> value(const httplib::Request& req, const std::string& key)
    {
        // The parser is told not to throw: broken JSON gives a value that is not an object, and
        // the lookup goes on to the parameters. Values found there are strings, while a JSON body
        // keeps its types, so callers go through text() or number() to treat both alike.
        if (req.get_header_value("Content-Type").find("json") != std::string::npos) {
            const Json body = Json::parse(req.body, nullptr, false);
            if (body.is_object() && body.contains(key))
                return body[key];
        }
        if (req.has_param(key.c_str()))
            return Json(req.get_param_value(key.c_str()));
        return std::nullopt;
    }
    // A missing key and a null both become an empty string. A number is written out, so 5 and "5"
    // read the same.
    static std::string text(const httplib::Request& req, const std::string& key)
    {
        const auto v = value(req, key);
        if (!v || v->is_null())
            return {};
        return v->is_string() ? v->get<std::string>() : v->dump();
    }
    // Takes an integer, or text that starts with one. A fraction, a bool or a null gives no value,
    // which the routes treat like a missing field.
    static std::optional<std::int64_t> number(const httplib::Request& req, const std::string& key)
    {
        const auto v = value(req, key);
        if (!v)
            return std::nullopt;
        if (v->is_number_integer())
            return v->get<std::int64_t>();
        if (v->is_string()) {
            // std::stoll throws for text without a number and for one that does not fit into 64
            // bits; both end as "no value" instead of failing the request.
            try {
                return std::stoll(v->get<std::string>());
            } catch (...) {
            }
        }
        return std::nullopt;
    }

    // The signed-in user, or a 403 answer.
    User* authorize(const httplib::Request& req, httplib::Response& res)
    {
        // The header holds the bare token that login sent as auth_data, with no scheme word before
        // it.
        const auto it = sessions.find(req.get_header_value("Authorization"));
        if (it == sessions.end()) {
            message(res, 403, "Not signed in, or the session has expired");
            return nullptr;
        }
        // The brackets would add an empty account for an unknown address. That does not happen
        // here because sessions and accounts are cleared together and no account is removed on its
        // own.
        return &users[it->second];
    }

    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    // A handler under the state lock.
    Handler locked(Handler fn)
    {
        // The handler is moved into the returned function, which the server keeps for as long as
        // it runs. The lock is held until the handler has filled in the response.
        return [this, fn = std::move(fn)](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            // preRoute() logged this request before its body had been read, so the body is added
            // to that log entry now. Requests under /__control are not logged.
            if (const auto it = open.find(&req); it != open.end()) {
                log[it->second].body = req.body;
                open.erase(it);
            }
            fn(req, res);
        };
    }
    // A handler of a signed-in user, under the state lock.
    Handler user(std::function<void(User&, const httplib::Request&, httplib::Response&)> fn)
    {
        // Sign-in is checked under the same lock as the handler itself, so a reset cannot remove
        // the account between the two. When the check fails, authorize() has already written the
        // 403 and the handler is skipped.
        return locked([this, fn = std::move(fn)](const httplib::Request& req, httplib::Response& res) {
            if (User* u = authorize(req, res))
                fn(*u, req, res);
        });
    }

    // Runs before the routing of every request. Unhandled lets the normal route answer; Handled
    // means that the response is already complete.
    httplib::Server::HandlerResponse preRoute(const httplib::Request& req, httplib::Response& res)
    {
        // Control calls pass before anything else, so a planted fault cannot block them and they
        // do not show up in the log a test reads.
        if (req.path.rfind("/__control", 0) == 0)
            return httplib::Server::HandlerResponse::Unhandled;
        // A copy is taken under the lock because the entry may be erased a moment later, and
        // because the delay below has to run without the lock; otherwise one slow path would hold
        // up the other requests.
        std::optional<Fault> fault;
        {
            std::lock_guard lock(mutex);
            Logged entry{req.method, req.path, {}, {}, req.body};
            // The query is put together again from the parsed parameters, so the log shows decoded
            // values and not the raw text of the address.
            for (const auto& [k, v] : req.params)
                entry.query.append(entry.query.empty() ? "" : "&").append(k).append("=").append(v);
            for (const char* h : {"Authorization", "Content-Type", "Accept", "User-Agent"})
                if (req.has_header(h))
                    entry.headers[h] = req.get_header_value(h);
            log.push_back(std::move(entry));
            open[&req] = log.size() - 1;
            // A fault matches the exact path, without the query.
            if (auto it = faults.find(req.path); it != faults.end()) {
                fault = it->second;
                // With times = 2 the first request lowers it to 1, the second lowers it to 0 and
                // removes the entry, and the third gets the normal answer. The second is still
                // hit, as its copy was taken before.
                if (it->second.times > 0 && --it->second.times == 0)
                    faults.erase(it);
            }
        }
        if (!fault)
            return httplib::Server::HandlerResponse::Unhandled;
        // Capped at 120000 ms, so a mistyped delay cannot hold a server thread for longer than two
        // minutes.
        if (fault->delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(fault->delayMs, 120'000)));
        if (fault->drop) {
            // The provider reports failure on its first call, after the headers are out, so the
            // client sees a started answer whose connection closes without a body.
            res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink&) { return false; });
            return httplib::Server::HandlerResponse::Handled;
        }
        // The text breaks off inside a string, so a parser has to fail even though status and
        // content type look normal.
        if (fault->malformed) {
            res.status = fault->status ? fault->status : 200;
            res.set_content(R"({"message": "trunc)", "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Without a status the fault was only a delay, and the real route now answers.
        if (fault->status == 0)
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = fault->status;
        if (!fault->location.empty())
            res.set_header("Location", fault->location);
        if (!fault->body.empty())
            res.set_content(fault->body, fault->contentType);
        return httplib::Server::HandlerResponse::Handled;
    }

    void routes();
    void userRoutes();
    void commerceRoutes();
    void supportControlRoutes();
    void chatRoutes();
};

namespace {
// The chat page stand-in: a message field that records what is sent with Enter. Framed by
// another page it reports whether a bridge reached it.
constexpr const char* kChatPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Chat</title></head>
<body><div id="chat">Live chat (demo)</div>
<input id="message" aria-label="Message" style="position: fixed; left: 8px; top: 40px; width: 240px; height: 24px">
<script>
// When the message field takes the focus, and what the user sends with Enter.
function note(entry) {
  var x = new XMLHttpRequest();
  x.open("POST", "/__chat/record");
  x.setRequestHeader("Content-Type", "application/json");
  x.send(JSON.stringify(entry));
}
var field = document.getElementById("message");
field.addEventListener("focus", function () { note({ kind: "focused" }); });
field.addEventListener("keydown", function (event) {
  if (event.key === "Enter")
    note({ kind: "typed", text: field.value });
});
if (window.top !== window) {
  var reach = typeof qt !== "undefined" && !!qt.webChannelTransport;
  note({ kind: "framed", bridge: reach, bridgeScript: !!window.orvaneChat });
}
</script></body></html>
)HTML";

// The loader stand-in: records every command the page pushes, asks "UploadInfo" once, and
// fetches what a test queued for the page: agent messages, a navigation, a frame, a window.
constexpr const char* kChatLoader = R"JS((function () {
  function record(entry) {
    var x = new XMLHttpRequest();
    x.open("POST", "/__chat/record", false); // in order: one after the other
    x.setRequestHeader("Content-Type", "application/json");
    x.send(JSON.stringify(entry));
  }
  var listeners = {};
  record({ kind: "loader", website: window.CRISP_WEBSITE_ID, runtime: window.CRISP_RUNTIME_CONFIG });
  window.$crisp = { push: function (command) {
    if (command[0] === "on") {
      listeners[command[1]] = command[2];
      record({ kind: "on", event: command[1] });
    } else {
      record({ kind: "command", command: command });
    }
  } };
  if (window.orvaneChat)
    window.orvaneChat.callHandler("UploadInfo").then(function (answer) { record({ kind: "uploadInfo", answer: answer }); });
  setInterval(function () {
    var x = new XMLHttpRequest();
    x.open("GET", "/__chat/poll");
    x.onload = function () {
      JSON.parse(x.responseText).data.forEach(function (item) {
        if (item.agent !== undefined && listeners["message:received"])
          listeners["message:received"]({ content: item.agent });
        if (item.navigate)
          window.location.href = item.navigate;
        if (item.frame) {
          var frame = document.createElement("iframe");
          frame.src = item.frame;
          document.body.appendChild(frame);
        }
        if (item.open)
          window.open(item.open);
        if (item.link) {
          var link = document.createElement("a");
          link.href = item.link;
          link.target = "_blank";
          link.textContent = "Open the help";
          link.style.cssText = "position: fixed; left: 8px; top: 90px; width: 240px; height: 40px; display: block; background: #ccc";
          document.body.appendChild(link);
          record({ kind: "linked" });
        }
      });
    };
    x.send();
  }, 200);
})();
)JS";
} // namespace

// The live chat's page and loader on this origin. A test queues for the page through
// POST /__control/chat ({"agent": text}, {"navigate": url}, {"frame": url}, {"open": url}, or
// {"link": url}, a link to a new window where the user can click it)
// and reads what the page was told from GET /__control/chat.
void DemoPanel::Impl::chatRoutes()
{
    server.Get("/chat/embed/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kChatPage, "text/html; charset=utf-8");
    });
    server.Get("/l.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kChatLoader, "text/javascript; charset=utf-8");
    });
    // Anything the chat page reports is stored as it came, as long as it is an object; broken JSON
    // ends in the same 400 as a wrong type.
    server.Post("/__chat/record", locked([this](const httplib::Request& req, httplib::Response& res) {
        const Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object())
            return message(res, 400, "a record is a JSON object");
        chatRecords.push_back(body);
        data(res, true);
    }));
    // Handing out the queue and emptying it happen under one lock, so an item reaches one poll
    // only, and nothing added in between is lost. The loader asks every 200 ms.
    server.Get("/__chat/poll", locked([this](const httplib::Request&, httplib::Response& res) {
        data(res, chatPending);
        chatPending = Json::array();
    }));
    server.Post("/__control/chat", locked([this](const httplib::Request& req, httplib::Response& res) {
        const Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object())
            return message(res, 400, "a chat item is a JSON object");
        chatPending.push_back(body);
        data(res, true);
    }));
    // Reading leaves the records in place, so a test can ask repeatedly until the one it waits for
    // appears; only the reset route clears them.
    server.Get("/__control/chat", locked([this](const httplib::Request&, httplib::Response& res) {
        data(res, chatRecords);
    }));
}

// Installs the hook and registers every route, the later groups through their own methods. bind()
// calls it once the port is known and before the server starts to listen.
void DemoPanel::Impl::routes()
{
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return preRoute(req, res); });

    // --- control --------------------------------------------------------------------
    server.Post("/__control/fault", locked([this](const httplib::Request& req, httplib::Response& res) {
        const Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("path") || !body["path"].is_string())
            return message(res, 400, "a fault needs a path");
        Fault f;
        f.status = body.value("status", 0);
        // A string is sent as it stands, so a test can plant text that is not JSON; any other
        // value is written out as JSON, and a missing one means no body.
        f.body = body.contains("body") ? (body["body"].is_string() ? body["body"].get<std::string>() : body["body"].dump()) : "";
        f.contentType = body.value("content_type", std::string("application/json"));
        f.delayMs = body.value("delay_ms", 0);
        f.drop = body.value("drop", false);
        f.malformed = body.value("malformed", false);
        f.times = body.value("times", -1);
        f.location = body.value("location", std::string());
        // A path holds one fault at a time: a new one replaces the old one together with its
        // remaining count.
        faults[body["path"].get<std::string>()] = f;
        data(res, true);
    }));
    server.Post("/__control/reset", locked([this](const httplib::Request& req, httplib::Response& res) {
        faults.clear();
        log.clear();
        open.clear();
        chatRecords = Json::array();
        chatPending = Json::array();
        // Faults, log and chat are cleared by every reset, but the accounts and what belongs to
        // them only if "state" is present, whatever its value. A test can thus start a fresh log
        // without signing its client out.
        if (req.has_param("state"))
            seed();
        data(res, true);
    }));
    server.Get("/__control/log", locked([this](const httplib::Request&, httplib::Response& res) {
        Json out = Json::array();
        for (const auto& e : log)
            out.push_back({{"method", e.method}, {"path", e.path}, {"query", e.query}, {"headers", e.headers}, {"body", e.body}});
        data(res, out);
    }));
    // The signed-in state of an account ("email", default the seeded one): any of "u", "d",
    // "transfer_enable", "plan_id", "expired_at", "balance", "commission_balance". Answers the
    // account as it now stands.
    server.Post("/__control/account", locked([this](const httplib::Request& req, httplib::Response& res) {
        const Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object())
            return message(res, 400, "an account change is a JSON object");
        const auto it = users.find(body.value("email", options.email));
        if (it == users.end())
            return message(res, 404, "no such account");
        User& u = it->second;
        // Pairs each key with the field it changes, so the check and the write below work from one
        // list.
        const std::pair<const char*, std::int64_t*> fields[] = {
            {"u", &u.u}, {"d", &u.d}, {"transfer_enable", &u.transferEnable}, {"expired_at", &u.expiredAt},
            {"balance", &u.balance}, {"commission_balance", &u.commissionBalance}};
        // All fields are checked before the first one is written, so a request with one bad value
        // leaves the account as it was.
        for (const auto& [key, _] : fields)
            if (body.contains(key) && !body[key].is_number_integer())
                return message(res, 400, std::string(key) + " must be an integer");
        // 0 is allowed besides the known ids, as it takes the plan away from the account.
        if (body.contains("plan_id")
            && (!body["plan_id"].is_number_integer() || (body["plan_id"] != 0 && planById(body["plan_id"].get<int>()).is_null())))
            return message(res, 400, "plan_id must be 0 or the id of a plan");
        for (const auto& [key, field] : fields)
            if (body.contains(key))
                *field = body[key].get<std::int64_t>();
        if (body.contains("plan_id"))
            u.planId = body["plan_id"].get<int>();
        data(res, {{"email", u.email}, {"u", u.u}, {"d", u.d}, {"transfer_enable", u.transferEnable},
                   {"plan_id", u.planId}, {"expired_at", u.expiredAt}, {"balance", u.balance},
                   {"commission_balance", u.commissionBalance}});
    }));
    // Takes the place of the mailbox: a test reads here the code that sendEmailVerify made. The
    // answer is null if none was asked for.
    server.Get("/__control/email-code", locked([this](const httplib::Request& req, httplib::Response& res) {
        const auto it = emailCodes.find(req.get_param_value("email"));
        data(res, it == emailCodes.end() ? Json() : Json(it->second));
    }));

    // --- remote configuration ---------------------------------------------------------
    server.Get("/ConFigOss.json", locked([this](const httplib::Request& req, httplib::Response& res) {
        const std::string plain = remoteConfig().dump();
        // The base64 form is wrapped in line breaks and blanks, so a client has to trim the text
        // or skip white space before it decodes.
        if (req.get_param_value("encoding") == "base64")
            res.set_content("\n  " + base64(plain) + "\n", "text/plain");
        else
            res.set_content(plain, "application/json");
    }));
    // Answers in the JSON form of DNS over HTTPS, where status 3 says that the name does not
    // exist, type 5 is a CNAME and type 16 a TXT record. A name containing "missing" lets a test
    // ask for the failure.
    server.Get("/resolve", locked([this](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.get_param_value("name");
        if (req.get_param_value("type") != "TXT" || name.empty() || name.find("missing") != std::string::npos)
            return json(res, {{"Status", 3}, {"Answer", Json::array()}});
        // A CNAME first, then the record in TXT answers of quoted 255-byte strings.
        const std::string encoded = base64(remoteConfig().dump());
        Json answers = Json::array({{{"name", name}, {"type", 5}, {"TTL", 60}, {"data", "config." + name + "."}}});
        // Each answer carries up to 510 characters as two strings of 255, the most that one TXT
        // string can hold. A text of 1200 characters becomes answers of 510, 510 and 180, the last
        // with a single string. They have to be joined in this order before decoding.
        for (std::size_t at = 0; at < encoded.size(); at += 510) {
            const std::string part = encoded.substr(at, 510);
            std::string txt = "\"" + part.substr(0, 255) + "\"";
            if (part.size() > 255)
                txt += " \"" + part.substr(255) + "\"";
            answers.push_back({{"name", name}, {"type", 16}, {"TTL", 60}, {"data", txt}});
        }
        json(res, {{"Status", 0}, {"Answer", answers}});
    }));
    server.Get("/update.json", locked([this](const httplib::Request&, httplib::Response& res) {
        // Without the option a very low version is offered, so there is normally nothing to update
        // to. With it the version is very high, and macOS gets a download address of its own under
        // "platforms".
        if (!options.offerUpdate)
            return json(res, {{"version", "0.0.1"}, {"tag_name", "v0.0.1"}, {"body", "The first demo release."},
                              {"download_url", base() + "/download/Orvane.zip"}});
        json(res, {{"version", "v9.9.9+1"},
                   {"tag_name", "v9.9.9"},
                   {"body", "Demo release: faster node selection."},
                   {"download_url", base() + "/download/Orvane.zip"},
                   {"platforms", {{"macos", {{"download_url", base() + "/download/Orvane.dmg"}}}}}});
    }));
    server.Get(R"(/pictures/([A-Za-z0-9_-]+)\.png)", [](const httplib::Request& req, httplib::Response& res) {
        // Any name that fits the pattern gets a picture: those starting with "notice" the large
        // one, all others the 2x2 one. Both are constant, so no lock is needed.
        if (req.matches[1].str().rfind("notice", 0) == 0)
            return res.set_content(noticePicture(), "image/png");
        // The size is passed because the picture contains zero bytes.
        res.set_content(std::string(reinterpret_cast<const char*>(kPicture), sizeof kPicture), "image/png");
    });
    // The four geo databases, for the client's core to download (the files beside this program
    // unless --geo-dir names another folder).
    server.Get(R"(/geo/(GeoIP\.dat|GeoSite\.dat|geoip\.metadb|ASN\.mmdb))", [this](const httplib::Request& req, httplib::Response& res) {
        // The route pattern spells out the four names, so the matched part is one of them and
        // never holds a folder. Binary mode keeps the bytes unchanged on systems that would
        // translate line ends.
        std::ifstream file(std::filesystem::path(options.geoDir) / req.matches[1].str(), std::ios::binary);
        if (!file) {
            res.status = 404;
            return res.set_content("no such geo file", "text/plain");
        }
        std::ostringstream bytes;
        bytes << file.rdbuf();
        res.set_content(bytes.str(), "application/octet-stream");
    });
    server.Get("/chat-embed.html", [](const httplib::Request& req, httplib::Response& res) {
        std::string id;
        // Only letters, digits, "-" and "_" are kept, because the id goes into an HTML attribute
        // without escaping: "a<b" becomes "ab".
        for (const char c : req.has_param("id") ? req.get_param_value("id") : std::string("demo-crisp-website"))
            if (std::isalnum((unsigned char)c) || c == '-' || c == '_')
                id += c;
        res.set_content("<!doctype html><html><head><meta charset=\"utf-8\"><title>Chat</title></head><body>"
                        "<div id=\"chat\" data-website=\"" + id + "\">Live chat (demo)</div>"
                        "<script>window.$crisp = []; window.CRISP_WEBSITE_ID = document.getElementById('chat')"
                        ".dataset.website;</script></body></html>",
                        "text/html; charset=utf-8");
    });
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><title>Demo panel</title><h1>Demo panel</h1>", "text/html; charset=utf-8");
    });

    // --- guest and passport -----------------------------------------------------------
    server.Get("/api/v1/guest/comm/config", [](const httplib::Request&, httplib::Response& res) {
        // The list of allowed suffixes mixes entries with and without "@", an empty one and a
        // null, so a client has to cope with all four.
        data(res, {{"tos_url", nullptr},
                   {"is_email_verify", 1},
                   {"is_invite_force", 0},
                   {"email_whitelist_suffix", Json::array({"mail.orvane.test", "@orvane.test", "", nullptr})},
                   {"is_recaptcha", 0},
                   {"recaptcha_site_key", nullptr},
                   {"app_description", "Driftmark demo panel"},
                   {"app_url", nullptr},
                   {"logo", nullptr}});
    });
    server.Post("/api/v1/passport/auth/login", locked([this](const httplib::Request& req, httplib::Response& res) {
        const auto it = users.find(text(req, "email"));
        // An unknown address and a wrong password get the same answer.
        if (it == users.end() || it->second.password != text(req, "password"))
            return message(res, 400, "Wrong e-mail or password");
        const std::string token = randomHex(40);
        sessions[token] = it->first;
        // The two tokens serve different ends: "token" opens the subscription address, while
        // "auth_data" is the session key expected in the Authorization header.
        data(res, {{"token", it->second.subscribeToken}, {"is_admin", 0}, {"auth_data", token}});
    }));
    server.Post("/api/v1/passport/auth/register", locked([this](const httplib::Request& req, httplib::Response& res) {
        const std::string email = text(req, "email");
        const std::string password = text(req, "password");
        if (email.find('@') == std::string::npos)
            return message(res, 422, "The e-mail address is not valid");
        if (password.size() < 8)
            return message(res, 422, "The password must be longer than 8 characters");
        if (users.count(email))
            return message(res, 400, "This e-mail address is already registered");
        // The address must have asked for a code through sendEmailVerify first; without an entry
        // here registration fails like it does with a wrong code.
        const auto code = emailCodes.find(email);
        if (code == emailCodes.end() || code->second != text(req, "email_code"))
            return message(res, 400, "Wrong e-mail verification code");
        User u;
        // Counting the accounts gives a new id because accounts are never removed one by one.
        u.id = int(users.size()) + 1;
        u.email = email;
        u.password = password;
        // A new account starts with nothing, so the defaults of the seeded one are replaced: no
        // money, no plan and no traffic.
        u.balance = 0;
        u.commissionBalance = 0;
        u.planId = 0;
        u.transferEnable = 0;
        u.u = u.d = 0;
        u.subscribeToken = randomHex(32);
        u.uuid = randomHex(32);
        users[email] = u;
        const std::string token = randomHex(40);
        sessions[token] = email;
        data(res, {{"token", u.subscribeToken}, {"is_admin", 0}, {"auth_data", token}});
    }));
    server.Post("/api/v1/passport/comm/sendEmailVerify", locked([this](const httplib::Request& req, httplib::Response& res) {
        const std::string email = text(req, "email");
        if (email.find('@') == std::string::npos)
            return message(res, 422, "The e-mail address is not valid");
        // The remainder lies between 0 and 899999, so the code always has six digits and no
        // leading zero.
        emailCodes[email] = std::to_string(100000 + std::random_device{}() % 900000);
        data(res, true);
    }));
    server.Post("/api/v1/passport/auth/forget", locked([this](const httplib::Request& req, httplib::Response& res) {
        const std::string email = text(req, "email");
        const auto code = emailCodes.find(email);
        if (code == emailCodes.end() || code->second != text(req, "email_code"))
            return message(res, 400, "Wrong e-mail verification code");
        const auto it = users.find(email);
        // A code can be sent to an address that has no account, so a right code alone is not
        // enough to set a password.
        if (it == users.end())
            return message(res, 400, "No account has this e-mail address");
        it->second.password = text(req, "password");
        data(res, true);
    }));

    userRoutes();
    commerceRoutes();
    supportControlRoutes();
    chatRoutes();
}

void DemoPanel::Impl::userRoutes()
{
    server.Get("/api/v1/user/info", user([this](User& u, const httplib::Request&, httplib::Response& res) {
        data(res, {{"email", u.email}, {"transfer_enable", u.transferEnable}, {"device_limit", 3},
                   {"last_login_at", now()}, {"created_at", 1700000000}, {"banned", 0}, {"auto_renewal", 0},
                   {"remind_expire", 1}, {"remind_traffic", 1}, {"expired_at", u.expiredAt}, {"balance", u.balance},
                   {"commission_balance", u.commissionBalance}, {"plan_id", u.planId}, {"discount", nullptr},
                   {"commission_rate", nullptr}, {"telegram_id", nullptr}, {"uuid", u.uuid},
                   {"avatar_url", base() + "/pictures/avatar.png"}});
    }));
    server.Get("/api/v1/user/getSubscribe", user([this](User& u, const httplib::Request&, httplib::Response& res) {
        // Null when the account has no plan; the other fields are still sent.
        const Json plan = planById(u.planId);
        data(res, {{"plan_id", u.planId}, {"token", u.subscribeToken}, {"expired_at", u.expiredAt},
                   {"u", u.u}, {"d", u.d}, {"transfer_enable", u.transferEnable}, {"device_limit", 3},
                   {"email", u.email}, {"uuid", u.uuid}, {"plan", plan},
                   {"subscribe_url", base() + "/api/v1/client/subscribe?token=" + u.subscribeToken},
                   {"reset_day", 12}});
    }));
    // Works without a session: the token in the query names the account. That is why it is
    // registered through locked() and searches the accounts itself.
    server.Get("/api/v1/client/subscribe", locked([this](const httplib::Request& req, httplib::Response& res) {
        const std::string token = req.get_param_value("token");
        const User* owner = nullptr;
        for (const auto& [email, u] : users)
            if (u.subscribeToken == token)
                owner = &u;
        if (!owner) {
            res.status = 403;
            return res.set_content("token is error", "text/plain");
        }
        // The proxies lead to the three ports from the options on this machine, and the automatic
        // group measures them against /generate_204 of this server, so the profile can be tried
        // without an outside network. At least three ports have to be set.
        std::ostringstream yaml;
        yaml << "mixed-port: 7890\nallow-lan: false\nmode: rule\nlog-level: info\n"
             << "proxies:\n"
             << "  - {name: \"Demo Hong Kong 01\", type: socks5, server: 127.0.0.1, port: " << options.nodePorts[0] << "}\n"
             << "  - {name: \"Demo Japan 01\", type: http, server: 127.0.0.1, port: " << options.nodePorts[1] << "}\n"
             << "  - {name: \"Demo US 01\", type: socks5, server: 127.0.0.1, port: " << options.nodePorts[2]
             << ", udp: true}\n"
             << "proxy-groups:\n"
             << "  - {name: \"Node select\", type: select, proxies: [\"Auto select\", \"Demo Hong Kong 01\", \"Demo Japan 01\", \"Demo US 01\", DIRECT]}\n"
             << "  - {name: \"Auto select\", type: url-test, url: \"http://127.0.0.1:" << port
             << "/generate_204\", interval: 300, proxies: [\"Demo Hong Kong 01\", \"Demo Japan 01\", \"Demo US 01\"]}\n"
             << "rules:\n"
             << "  - DOMAIN-SUFFIX,local,DIRECT\n  - IP-CIDR,127.0.0.0/8,DIRECT,no-resolve\n"
             << "  - GEOIP,CN,DIRECT\n  - MATCH,Node select\n";
        // Usage and total are in bytes and the expiry in Unix seconds. The seeded account sends
        // upload=1073741824, download=3221225472 and total=107374182400.
        res.set_header("subscription-userinfo", "upload=" + std::to_string(owner->u) + "; download=" + std::to_string(owner->d)
                                                    + "; total=" + std::to_string(owner->transferEnable)
                                                    + "; expire=" + std::to_string(owner->expiredAt));
        // The name is percent-encoded as this form of the header demands; %20 stands for a blank.
        res.set_header("content-disposition", "attachment; filename*=UTF-8''Driftmark%20Demo.yaml");
        res.set_header("profile-update-interval", "24");
        res.set_content(yaml.str(), "text/yaml; charset=utf-8");
    }));
    server.Get("/generate_204", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    server.Post("/api/v1/user/changePassword", user([](User& u, const httplib::Request& req, httplib::Response& res) {
        if (text(req, "old_password") != u.password)
            return message(res, 400, "Wrong old password");
        if (text(req, "new_password").size() < 8)
            return message(res, 422, "The password must be longer than 8 characters");
        u.password = text(req, "new_password");
        data(res, true);
    }));
    server.Get("/api/v1/user/notice/fetch", user([this](User&, const httplib::Request&, httplib::Response& res) {
        // The notices differ on purpose of testing: Markdown with a picture, HTML with a link and
        // no picture, and one with show 0. The last is sent as well, so hiding it is left to the
        // client.
        data(res, Json::array({
            {{"id", 1}, {"title", "Welcome to the demo panel"}, {"content", "This is a **demo** notice."}, {"show", 1},
             {"img_url", base() + "/pictures/notice1.png"}, {"tags", Json::array({"OpenClash"})},
             {"created_at", now() - 86400}, {"updated_at", now() - 86400}},
            {{"id", 2}, {"title", "Node maintenance"}, {"content", "<p>The Japan node is down for maintenance at the <strong>weekend</strong>; see <a href=\"" + base() + "/\">the maintenance notice</a>.</p>"}, {"show", 1},
             {"img_url", nullptr}, {"tags", nullptr}, {"created_at", now() - 2 * 86400}, {"updated_at", now() - 2 * 86400}},
            {{"id", 3}, {"title", "Withdrawn notice"}, {"content", "No longer shown."}, {"show", 0}, {"img_url", nullptr},
             {"tags", Json::array({"OpenClash"})}, {"created_at", now() - 9 * 86400}, {"updated_at", now() - 9 * 86400}},
        }));
    }));
    server.Get("/api/v1/user/ticket/fetch", user([this](User& u, const httplib::Request& req, httplib::Response& res) {
        // One route serves both uses: with an id it answers that ticket with its messages, without
        // one the list of the account's tickets.
        if (req.has_param("id")) {
            // Text that is no number gives 0, an id that nextTicketId never hands out.
            const std::int64_t id = std::atoll(req.get_param_value("id").c_str());
            for (const auto& t : tickets)
                if (t.id == id && t.userId == u.id)
                    return data(res, ticketJson(t, true));
            return message(res, 400, "No such ticket");
        }
        Json list = Json::array();
        for (const auto& t : tickets)
            if (t.userId == u.id)
                list.push_back(ticketJson(t, false));
        data(res, list);
    }));
    server.Post("/api/v1/user/ticket/save", user([this](User& u, const httplib::Request& req, httplib::Response& res) {
        const std::string subject = text(req, "subject");
        const std::string body = text(req, "message");
        if (subject.empty() || body.empty())
            return message(res, 422, "A ticket needs a subject and a message");
        Ticket t;
        t.id = nextTicketId++;
        t.userId = u.id;
        t.subject = subject;
        t.level = int(number(req, "level").value_or(0));
        t.createdAt = t.updatedAt = now();
        t.messages = {{true, body}};
        tickets.push_back(t);
        data(res, true);
    }));
    server.Post("/api/v1/user/ticket/reply", user([this](User& u, const httplib::Request& req, httplib::Response& res) {
        const auto id = number(req, "id");
        for (auto& t : tickets) {
            // The owner is compared as well as the id, so a ticket of another account looks as if
            // it did not exist. A missing id skips every ticket and ends in the same answer.
            if (!id || t.id != *id || t.userId != u.id)
                continue;
            if (t.status == 1)
                return message(res, 400, "The ticket is closed");
            t.messages.emplace_back(true, text(req, "message"));
            // A staff reply follows at once, so the client has an answer to show; the status of
            // the ticket stays as it was.
            t.messages.emplace_back(false, "Support has your message and will answer soon.");
            t.updatedAt = now();
            return data(res, true);
        }
        message(res, 400, "No such ticket");
    }));
    server.Post("/api/v1/user/ticket/close", user([this](User& u, const httplib::Request& req, httplib::Response& res) {
        const auto id = number(req, "id");
        for (auto& t : tickets)
            if (id && t.id == *id && t.userId == u.id) {
                // From now on the reply route refuses this ticket. Closing it once more succeeds
                // and changes nothing.
                t.status = 1;
                return data(res, true);
            }
        message(res, 400, "No such ticket");
    }));
    server.Get("/api/v1/user/stat/getTrafficLog", user([](User& u, const httplib::Request&, httplib::Response& res) {
        Json list = Json::array();
        // The whole-number division cuts the time down to midnight UTC: 1700000000 becomes 19675 *
        // 86400 = 1699920000.
        const std::int64_t day = now() / 86400 * 86400;
        // Seven days, newest first, each with different amounts, from 10 MiB and 100 MiB for today
        // up to 70 MiB and 400 MiB for the oldest. The rate is sent as text.
        for (int i = 0; i < 7; ++i)
            list.push_back({{"u", (i + 1) * 10 * 1024 * 1024}, {"d", (i + 2) * 50 * 1024 * 1024},
                            {"record_at", day - i * 86400}, {"user_id", u.id}, {"server_rate", i % 2 ? "1.50" : "1.00"}});
        data(res, list);
    }));
    server.Get("/api/v1/user/invite/fetch", user([this](User& u, const httplib::Request&, httplib::Response& res) {
        Json codes = Json::array();
        for (const auto& c : inviteCodes)
            if (c["user_id"] == u.id)
                codes.push_back(c);
        data(res, {{"codes", codes}, {"stat", Json::array({3, 1200, 2500, 10, 0})}});
    }));
    server.Get("/api/v1/user/invite/save", user([this](User& u, const httplib::Request&, httplib::Response& res) {
        int mine = 0;
        // The comparison counts as 1 or 0, so only the account's own codes add up towards the
        // limit of ten.
        for (const auto& c : inviteCodes)
            mine += c["user_id"] == u.id;
        if (mine >= 10)
            return message(res, 400, "The limit of invitation codes is reached");
        Json c = Json::object();
        // Ids run over the codes of all accounts, not per account.
        c["id"] = int(inviteCodes.size()) + 1;
        c["user_id"] = u.id;
        c["code"] = randomHex(8);
        c["status"] = 0;
        c["pv"] = 0;
        c["created_at"] = now();
        c["updated_at"] = now();
        inviteCodes.push_back(c);
        data(res, true);
    }));
    server.Post("/api/v1/user/redeemgiftcard", user([this](User& u, const httplib::Request& req, httplib::Response& res) {
        if (text(req, "giftcard") != "GIFT-DEMO-2024")
            return message(res, 400, "The gift card is not valid");
        if (giftCardUsed)
            return message(res, 400, "The gift card has been used");
        // One flag for the whole panel: after the first account has used the card, every other one
        // is refused until seed() runs again.
        giftCardUsed = true;
        u.balance += 1000;
        // Goes through json() because "type" and "value" stand beside "data" and not inside it.
        json(res, {{"data", true}, {"type", 1}, {"value", 1000}});
    }));
    server.Get("/api/v1/user/comm/config", user([](User&, const httplib::Request&, httplib::Response& res) {
        data(res, {{"is_telegram", 0}, {"telegram_discuss_link", nullptr}, {"stripe_pk", nullptr},
                   {"withdraw_methods", Json::array({"Alipay", "USDT"})}, {"withdraw_close", 0},
                   {"currency", "CNY"}, {"currency_symbol", "¥"}, {"commission_distribution_enable", 0}});
    }));
    server.Post("/api/v1/user/ticket/withdraw", user([this](User& u, const httplib::Request& req, httplib::Response& res) {
        const std::string method = text(req, "withdraw_method");
        if (method != "Alipay" && method != "USDT")
            return message(res, 422, "This withdrawal method is not supported");
        if (text(req, "withdraw_account").empty())
            return message(res, 422, "A withdrawal account is needed");
        if (u.commissionBalance <= 0)
            return message(res, 400, "The commission balance is too low");
        // A withdrawal is only a request: it opens a ticket of level 2 with method and account in
        // its first message, and no balance changes here.
        Ticket t;
        t.id = nextTicketId++;
        t.userId = u.id;
        t.subject = "[Withdrawal] This ticket was opened by the system";
        t.level = 2;
        t.createdAt = t.updatedAt = now();
        t.messages = {{true, "Method: " + method + "\r\nAccount: " + text(req, "withdraw_account")}};
        tickets.push_back(t);
        data(res, true);
    }));
    server.Post("/api/v1/user/transfer", user([](User& u, const httplib::Request& req, httplib::Response& res) {
        const auto amount = number(req, "transfer_amount");
        if (!amount || *amount <= 0)
            return message(res, 422, "The transfer amount is not valid");
        if (*amount > u.commissionBalance)
            return message(res, 400, "The commission balance is too low");
        // Moves the money between the two balances in one locked step, so their sum stays the
        // same: 2500 and 5000 become 1500 and 6000 after a transfer of 1000. The checks above keep
        // the commission from going below 0.
        u.commissionBalance -= *amount;
        u.balance += *amount;
        data(res, true);
    }));
}

// A ticket of the signed-in account added as the test describes it: "subject", "level",
// "status" and either "messages" (a list of {"is_me", "message"}) or "count" messages that
// alternate between the user and the staff, the user first. Answers the new ticket's id.
void DemoPanel::Impl::supportControlRoutes()
{
    server.Post("/__control/ticket", locked([this](const httplib::Request& req, httplib::Response& res) {
        const Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object())
            return message(res, 400, "a ticket needs a JSON object");
        Ticket t;
        // A test may choose the id (one beyond 32 bits, as large panels hand out).
        t.id = body.contains("id") && body["id"].is_number_integer() ? body["id"].get<std::int64_t>() : nextTicketId++;
        // The count comes first because the brackets alone would add an account when the
        // configured address has none.
        t.userId = users.count(options.email) ? users[options.email].id : 1;
        t.subject = body.value("subject", std::string("Demo ticket"));
        t.level = body.value("level", 0);
        t.status = body.value("status", 0);
        // A given "created_at" sets both dates, so a test can place a ticket in the past.
        t.createdAt = t.updatedAt = body.value("created_at", now());
        if (body.contains("messages") && body["messages"].is_array()) {
            for (const auto& m : body["messages"])
                t.messages.emplace_back(m.value("is_me", false), m.value("message", std::string()));
        } else {
            // Used only when no list of messages is given: a count of 3 makes "User message 1",
            // "Support reply 2" and "User message 3". Without a count the ticket has no messages.
            const int count = body.value("count", 0);
            for (int i = 0; i < count; ++i)
                t.messages.emplace_back(i % 2 == 0, (i % 2 == 0 ? "User message " : "Support reply ") + std::to_string(i + 1));
        }
        tickets.push_back(t);
        data(res, t.id);
    }));
}

void DemoPanel::Impl::commerceRoutes()
{
    server.Get("/api/v1/user/plan/fetch", user([this](User&, const httplib::Request& req, httplib::Response& res) {
        if (req.has_param("id")) {
            const Json plan = planById(std::atoi(req.get_param_value("id").c_str()));
            if (plan.is_null())
                return message(res, 400, "No such plan");
            return data(res, plan);
        }
        data(res, plans);
    }));
    server.Post("/api/v1/user/coupon/check", user([](User&, const httplib::Request& req, httplib::Response& res) {
        // Two fixed codes exist. The order route has the same codes and values written out again,
        // a tenth for SAVE10 and 500 cents for MINUS5, so a change has to be made in both places.
        const std::string code = text(req, "code");
        if (code == "SAVE10")
            return data(res, {{"id", 1}, {"code", code}, {"name", "10% off"}, {"type", 2}, {"value", 10},
                              {"show", 1}, {"limit_use", nullptr}, {"limit_use_with_user", nullptr},
                              {"limit_plan_ids", nullptr}, {"limit_period", nullptr}, {"started_at", 1700000000},
                              {"ended_at", 4102444800}, {"created_at", 1700000000}, {"updated_at", 1700000000}});
        if (code == "MINUS5")
            return data(res, {{"id", 2}, {"code", code}, {"name", "5 off"}, {"type", 1}, {"value", 500},
                              {"show", 1}, {"limit_use", 100}, {"limit_use_with_user", 1},
                              {"limit_plan_ids", Json::array({"1", "2"})}, {"limit_period", nullptr},
                              {"started_at", 1700000000}, {"ended_at", 4102444800}, {"created_at", 1700000000},
                              {"updated_at", 1700000000}});
        message(res, 400, "The coupon is not valid");
    }));
    // Checks the request, then lowers the price in a fixed order: coupon, rest of the old plan,
    // account balance. Each step sees only what the one before left. The freshly seeded account
    // buying the monthly Pro plan with SAVE10 starts at 2500, less 250, less 1000 for 30 unused
    // days, and the last 1250 come from the balance, which drops from 5000 to 3750. Nothing is
    // left to pay, but the order stays unpaid until checkout settles it.
    server.Post("/api/v1/user/order/save", user([this](User& u, const httplib::Request& req, httplib::Response& res) {
        const auto planId = number(req, "plan_id");
        const std::string period = text(req, "period");
        const Json plan = planId ? planById(int(*planId)) : Json();
        if (plan.is_null())
            return message(res, 400, "No such plan");
        if (!plan.contains(period) || !plan[period].is_number_integer())
            return message(res, 400, "This period cannot be bought; please choose another");
        // An account has at most one unpaid order, so a client has to pay or cancel it before it
        // can place the next one.
        for (const auto& o : orders)
            if (o.userId == u.id && o.status == 0)
                return message(res, 400, "You have an order that is unpaid or being opened; try again later or cancel it");
        Order o;
        o.id = nextOrderId++;
        o.userId = u.id;
        o.planId = int(*planId);
        o.period = period;
        const bool activePlan = u.planId != 0 && u.expiredAt > now();
        // The order of the cases matters: a reset is usually bought for the current plan and would
        // otherwise count as a renewal. The same plan is a renewal even after it has expired; a
        // different one is a change only while the old plan still runs.
        if (period == "reset_price")
            o.type = 4;
        else if (u.planId == o.planId)
            o.type = 2;
        else
            o.type = activePlan ? 3 : 1;
        // Unix seconds and six hex digits, so the number consists only of characters that the
        // pattern of /pay accepts.
        o.tradeNo = std::to_string(now()) + randomHex(6);
        o.totalAmount = plan[period].get<std::int64_t>();
        const std::string coupon = text(req, "coupon_code");
        if (coupon == "SAVE10") {
            o.couponId = 1;
            // Whole-number division drops a fraction of a cent.
            o.discountAmount = o.totalAmount / 10;
        } else if (coupon == "MINUS5") {
            o.couponId = 2;
            // Limited to the price, so the total cannot fall below 0.
            o.discountAmount = std::min<std::int64_t>(500, o.totalAmount);
        } else if (!coupon.empty()) {
            // Leaves before the order is stored and before any balance is taken.
            return message(res, 400, "The coupon is not valid");
        }
        o.totalAmount -= o.discountAmount.value_or(0);
        if (o.type == 3) {
            // A change of plan deducts what is left of the old one: its monthly price for each
            // started day still to run, at most the new price.
            const Json old = planById(u.planId);
            // Adding a day less one second rounds up: one second left counts as 1 day, exactly
            // 86400 seconds also as 1, and nine and a half days as 10.
            const std::int64_t days = (u.expiredAt - now() + 86399) / 86400;
            // An old plan without a monthly price, such as the one-time plan, has a rest of 0.
            const std::int64_t monthly = old.contains("month_price") && old["month_price"].is_number_integer()
                                             ? old["month_price"].get<std::int64_t>() : 0;
            // Multiplying before dividing keeps the precision: 1000 cents a month with 10 days
            // left gives 10000 / 30 = 333. The limit keeps the total from going below 0.
            o.surplusAmount = std::min(o.totalAmount, monthly * days / 30);
            o.totalAmount -= *o.surplusAmount;
            // Records which paid orders of the old plan the deduction comes from.
            for (const auto& paid : orders)
                if (paid.userId == u.id && paid.planId == u.planId && paid.status == 3)
                    o.surplusOrderIds.push_back(paid.id);
        }
        // The account balance pays what it can as soon as the order exists.
        if (u.balance > 0 && o.totalAmount > 0) {
            o.balanceAmount = std::min(u.balance, o.totalAmount);
            // The money leaves the account now and not at checkout, so it cannot be spent twice;
            // cancelling brings it back.
            u.balance -= *o.balanceAmount;
            o.totalAmount -= *o.balanceAmount;
        }
        o.createdAt = o.updatedAt = now();
        orders.push_back(o);
        // The answer is the trade number, by which the later calls find the order again.
        data(res, o.tradeNo);
    }));
    server.Get("/api/v1/user/order/fetch", user([this](User& u, const httplib::Request&, httplib::Response& res) {
        Json list = Json::array();
        // Newest first. Not a reverse_view: clang 14 fails on libstdc++ 12's ranges.
        for (auto it = orders.rbegin(); it != orders.rend(); ++it) // NOLINT(modernize-loop-convert)
            if (it->userId == u.id)
                list.push_back(orderJson(*it));
        data(res, list);
    }));
    // Finds an order of this account only, so a number that belongs to someone else counts as
    // unknown. The pointer leads into the vector and holds only until an order is added, so it
    // must not outlive the locked call. The handlers copy this function, since the local one is
    // gone when registration ends.
    auto findOrder = [this](User& u, const std::string& tradeNo) -> Order* {
        for (auto& o : orders)
            if (o.tradeNo == tradeNo && o.userId == u.id)
                return &o;
        return nullptr;
    };
    server.Get("/api/v1/user/order/detail", user([this, findOrder](User& u, const httplib::Request& req, httplib::Response& res) {
        Order* o = findOrder(u, req.get_param_value("trade_no"));
        if (!o)
            return message(res, 400, "No such order, or it is paid");
        Json j = orderJson(*o);
        j["try_out_plan_id"] = nullptr;
        j["payment_method"] = nullptr;
        j["payment_url"] = nullptr;
        data(res, j);
    }));
    server.Get("/api/v1/user/order/check", user([findOrder](User& u, const httplib::Request& req, httplib::Response& res) {
        Order* o = findOrder(u, req.get_param_value("trade_no"));
        if (!o)
            return message(res, 400, "No such order");
        // Sends the bare number, so a client waiting for a payment can ask repeatedly until 0
        // turns into 3.
        data(res, o->status);
    }));
    server.Post("/api/v1/user/order/cancel", user([findOrder](User& u, const httplib::Request& req, httplib::Response& res) {
        Order* o = findOrder(u, text(req, "trade_no"));
        if (!o)
            return message(res, 400, "No such order");
        // This check also keeps the balance from being paid back twice for one order.
        if (o->status != 0)
            return message(res, 400, "Only an unpaid order can be cancelled");
        o->status = 2;
        o->updatedAt = now();
        // The balance the order had taken goes back to the account.
        u.balance += o->balanceAmount.value_or(0);
        data(res, true);
    }));
    server.Get("/api/v1/user/order/getPaymentMethod", user([this](User&, const httplib::Request&, httplib::Response& res) {
        data(res, Json::array({
            {{"id", 1}, {"name", "Pay from balance"}, {"payment", "Balance"}, {"icon", base() + "/pictures/balance.png"},
             {"handling_fee_fixed", nullptr}, {"handling_fee_percent", nullptr}},
            {{"id", 2}, {"name", "Scan to pay"}, {"payment", "QRCode"}, {"icon", base() + "/pictures/qrcode.png"},
             {"handling_fee_fixed", kQrCodeFee}, {"handling_fee_percent", nullptr}},
            {{"id", 3}, {"name", "Pay online"}, {"payment", "Redirect"}, {"icon", nullptr},
             {"handling_fee_fixed", nullptr}, {"handling_fee_percent", kOnlinePercent}},
        }));
    }));
    // Direct success (type -1), a QR code to scan (type 0), or an external payment page (type 1);
    // both of the latter lead to /pay/<trade_no>, which settles the order.
    server.Post("/api/v1/user/order/checkout", user([this, findOrder](User& u, const httplib::Request& req, httplib::Response& res) {
        Order* o = findOrder(u, text(req, "trade_no"));
        if (!o || o->status != 0)
            return message(res, 400, "No such order, or it is paid");
        const auto method = number(req, "method");
        // The range matches the ids listed by getPaymentMethod, so a method added there needs a
        // change here and in handlingFee().
        if (!method || *method < 1 || *method > 3)
            return message(res, 400, "This payment method is not available");
        // Nothing left to pay (deductions and balance covered it): settled at once.
        if (o->totalAmount == 0) {
            markPaid(*o, int(*method));
            return json(res, {{"type", -1}, {"data", true}});
        }
        if (*method == 1) {
            // Saving the order already took what the account had, so a rest can be paid this way
            // only if the balance has grown since, for example by a gift card or a transfer from
            // the commission.
            if (u.balance < o->totalAmount)
                return message(res, 400, "The balance is too low");
            u.balance -= o->totalAmount;
            // Added to the part taken earlier, so the field shows all that the balance has paid.
            o->balanceAmount = o->balanceAmount.value_or(0) + o->totalAmount;
            markPaid(*o, 1);
            return json(res, {{"type", -1}, {"data", true}});
        }
        // The order stays unpaid; the method is only noted so that /pay can settle the order with
        // it. Another checkout before payment replaces both method and fee.
        o->paymentId = int(*method);
        // The fee is stored beside the total and not added to it, so a second checkout starts from
        // the same amount.
        o->handlingAmount = handlingFee(int(*method), o->totalAmount);
        json(res, {{"type", *method == 2 ? 0 : 1}, {"data", base() + "/pay/" + o->tradeNo}});
    }));
    server.Get(R"(/pay/([0-9a-f]+))", locked([this](const httplib::Request& req, httplib::Response& res) {
        for (auto& o : orders)
            if (o.tradeNo == req.matches[1].str()) {
                // Loading the page again shows the same text without settling the order twice. An
                // order that never went through checkout has no method yet and is booked as 3. No
                // sign-in is asked for, since the page is opened outside the client's session.
                if (o.status == 0)
                    markPaid(o, o.paymentId.value_or(3));
                return res.set_content("<!doctype html><meta charset=\"utf-8\"><h1>Payment received</h1>", "text/html; charset=utf-8");
            }
        res.status = 404;
        res.set_content("<!doctype html><meta charset=\"utf-8\"><h1>No such order</h1>", "text/html; charset=utf-8");
    }));
}

// Only stores the options; no port is opened before bind().
DemoPanel::DemoPanel(Options options) : m_impl(std::make_unique<Impl>())
{
    m_impl->options = std::move(options);
}

// Defined here because the unique_ptr needs the complete Impl to delete it, and the type is
// complete only in this source file.
DemoPanel::~DemoPanel() = default;

// Returns the port in use, or a negative number if none could be opened; in that case nothing is
// seeded and no route is registered. To be called once, before listen().
int DemoPanel::bind()
{
    auto& s = m_impl->server;
    // Port 0 lets the system pick a free one, so several panels can run side by side.
    if (m_impl->options.port == 0)
        m_impl->port = s.bind_to_any_port("127.0.0.1");
    else
        m_impl->port = s.bind_to_port("127.0.0.1", m_impl->options.port) ? m_impl->options.port : -1;
    if (m_impl->port > 0) {
        // seed() and the state it fills expect the lock to be held. The port has to be stored
        // before this point, since the seeded texts contain it.
        std::lock_guard lock(m_impl->mutex);
        m_impl->seed();
        m_impl->routes();
    }
    return m_impl->port;
}

// Blocks the calling thread and serves requests until stop() is called, so stop() has to come from
// another thread.
void DemoPanel::listen()
{
    m_impl->server.listen_after_bind();
}

void DemoPanel::stop()
{
    m_impl->server.stop();
}

} // namespace demo
