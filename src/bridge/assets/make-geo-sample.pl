#!/usr/bin/perl
# Writes the two small sample MaxMind databases the client ships: a country database
# (geoip.metadb) and an ASN database (ASN.mmdb), covering a few documentation and
# well-known ranges only.
use strict;
use warnings;
use MaxMind::DB::Writer::Tree;

my $out = shift or die "usage: $0 <output folder>\n";

my %country_types = (
    country    => 'map',
    continent  => 'map',
    iso_code   => 'utf8_string',
    code       => 'utf8_string',
    names      => 'map',
    en         => 'utf8_string',
    geoname_id => 'uint32',
);
my $country = MaxMind::DB::Writer::Tree->new(
    ip_version            => 6,
    record_size           => 24,
    database_type         => 'GeoLite2-Country',
    languages             => ['en'],
    description           => { en => 'Orvane sample country data' },
    map_key_type_callback => sub { $country_types{ $_[0] } },
);
my @countries = (
    [ '1.0.0.0/24',    'AU', 2077456, 'Australia',     'OC' ],
    [ '8.8.8.0/24',    'US', 6252001, 'United States', 'NA' ],
    [ '114.114.114.0/24', 'CN', 1814991, 'China',      'AS' ],
    [ '192.0.2.0/24',  'DE', 2921044, 'Germany',       'EU' ],
    [ '2001:db8::/32', 'JP', 1861060, 'Japan',         'AS' ],
);
for my $c (@countries) {
    my ( $net, $iso, $id, $name, $cont ) = @$c;
    $country->insert_network(
        $net,
        {
            country   => { iso_code => $iso, geoname_id => $id, names => { en => $name } },
            continent => { code => $cont },
        }
    );
}
open my $fh, '>:raw', "$out/geoip.metadb" or die "cannot write $out/geoip.metadb: $!\n";
$country->write_tree($fh);
close $fh or die;

my %asn_types = (
    autonomous_system_number       => 'uint32',
    autonomous_system_organization => 'utf8_string',
);
my $asn = MaxMind::DB::Writer::Tree->new(
    ip_version            => 6,
    record_size           => 24,
    database_type         => 'GeoLite2-ASN',
    languages             => ['en'],
    description           => { en => 'Orvane sample ASN data' },
    map_key_type_callback => sub { $asn_types{ $_[0] } },
);
$asn->insert_network( '8.8.8.0/24', { autonomous_system_number => 15169, autonomous_system_organization => 'Sample DNS' } );
$asn->insert_network( '1.0.0.0/24', { autonomous_system_number => 13335, autonomous_system_organization => 'Sample CDN' } );
open $fh, '>:raw', "$out/ASN.mmdb" or die "cannot write $out/ASN.mmdb: $!\n";
$asn->write_tree($fh);
close $fh or die;
