/*
 * Supplies expected JSON texts as character arrays, each joined by the compiler from adjacent raw
 * string literals. The first is a complete document, which the core configuration test compares
 * character for character with a compact dump, so key order, number form and the absence of spaces
 * all count. The second stops before its last value and has to be completed by its user. Nothing
 * is inserted where two pieces meet, so each piece must carry its own commas.
 */
#pragma once

// The exact JSON forms of the default core configuration and settings record, as stored files
// and the core see them.

inline constexpr char kDefaultClashConfigJson[] =
    R"({"mixed-port":7890,"mode":"rule","allow-lan":false,"log-level":"info","ipv6":true,)"
    R"("find-process-mode":"off","keep-alive-interval":30,"unified-delay":true,"tcp-concurrent":true,)"
    R"("tun":{"enable":false,"device":"Tarnvik","stack":"gvisor","dns-hijack":["any:53"],"route-address":[]},)"
    R"("dns":{"enable":true,"listen":"0.0.0.0:1053","prefer-h3":false,"use-hosts":true,"use-system-hosts":true,)"
    R"("respect-rules":false,"ipv6":false,"default-nameserver":["223.5.5.5"],"enhanced-mode":"fake-ip",)"
    R"("fake-ip-range":"198.18.0.1/16","fake-ip-filter":["*.lan","localhost.ptlogin2.qq.com"],)"
    R"("nameserver-policy":{"www.baidu.com":"114.114.114.114","+.internal.crop.com":"10.0.0.1",)"
    R"("geosite:cn":"https://doh.pub/dns-query"},)"
    R"("nameserver":["https://doh.pub/dns-query","https://dns.alidns.com/dns-query"],)"
    R"("fallback":["tls://8.8.4.4","tls://1.1.1.1"],"proxy-server-nameserver":["https://doh.pub/dns-query"],)"
    R"("fallback-filter":{"geoip":true,"geoip-code":"CN","geosite":["gfw"],"ipcidr":["240.0.0.0/4"],)"
    R"("domain":["+.google.com","+.facebook.com","+.youtube.com"]}},)"
    R"("geox-url":{"mmdb":"https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geoip.metadb",)"
    R"("asn":"https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/GeoLite2-ASN.mmdb",)"
    R"("geoip":"https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geoip.dat",)"
    R"("geosite":"https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geosite.dat"},)"
    R"("geodata-loader":"memconservative","proxy-groups":[],"rule":[],"global-ua":null,)"
    R"("external-controller":"","hosts":{}})";

// Not valid JSON by itself: it ends after the colon of "patchClashConfig" with the outer object
// still open. Appending a configuration document, such as kDefaultClashConfigJson, and one closing
// brace completes it. 900.0 and 600.0 keep their fraction because a dump writes floating-point
// values that way, and null marks a value that is not set, unlike an empty list. primaryColor,
// 4278430196, is above 2147483647 and doesn't fit a signed 32-bit integer.
inline constexpr char kDefaultConfigJsonHead[] =
    R"({"appSetting":{"locale":null,"dashboardWidgets":["outboundMode","trafficUsage","tunButton"],)"
    R"("onlyStatisticsProxy":false,"autoLaunch":false,"silentLaunch":false,"autoRun":false,"openLogs":false,)"
    R"("closeConnections":true,"testUrl":"https://www.gstatic.com/generate_204","isAnimateToPage":true,)"
    R"("autoCheckUpdate":true,"showLabel":false,"disclaimerAccepted":true,"minimizeOnExit":true,"hidden":false},)"
    R"("profiles":[],"hotKeyActions":[],"currentProfileId":null,"overrideDns":false,"dav":null,)"
    R"("networkProps":{"systemProxy":true,"bypassDomain":["*zhihu.com","*zhimg.com","*jd.com",)"
    R"("100ime-iat-api.xfyun.cn","*360buyimg.com","localhost","*.local","127.*","10.*","172.16.*","172.17.*",)"
    R"("172.18.*","172.19.*","172.2*","172.30.*","172.31.*","192.168.*"],"routeMode":"bypassPrivate"},)"
    R"("vpnProps":{"enable":true,"systemProxy":true,"ipv6":true,"allowBypass":true,)"
    R"("accessControl":{"enable":false,"mode":"rejectSelected","acceptList":[],"rejectList":[],"sort":"none",)"
    R"("isFilterSystemApp":true}},)"
    R"("themeProps":{"primaryColor":4278430196,"themeMode":"light","pureBlack":false},)"
    R"("proxiesStyle":{"type":"tab","sortType":"none","layout":"standard","iconStyle":"standard",)"
    R"("cardType":"expand","iconMap":{}},)"
    R"("windowProps":{"width":900.0,"height":600.0,"top":null,"left":null},"patchClashConfig":)";
