-- Sample customers for the data pages of the demo. scripts/demo builds
-- dbdemos.db from this file with the sqlite3 command line.
BEGIN TRANSACTION;
CREATE TABLE customer (
  CustNo    INTEGER PRIMARY KEY,
  Company   TEXT NOT NULL,
  Addr1     TEXT,
  City      TEXT,
  State     TEXT,
  Zip       TEXT,
  Country   TEXT,
  Phone     TEXT,
  TaxRate   REAL NOT NULL DEFAULT 0,
  Contact   TEXT,
  LastInvoiceDate TEXT
);
INSERT INTO customer VALUES (1001, 'Harbour Lights Diving', '12 Quay Road', 'Port Elm', NULL, '4410', 'Ostrelia', '+61 8 5550 1201', 0, 'Mara Quill', '2024-03-18');
INSERT INTO customer VALUES (1012, 'Blue Fin Charters', '3 Reef Lane', 'Coral Bay', NULL, '4417', 'Ostrelia', '+61 8 5550 1377', 0, 'Tom Halvers', '2024-05-02');
INSERT INTO customer VALUES (1023, 'Deep Current Supplies', '88 Mill Street', 'Fenwick', 'ON', 'K2P 1B4', 'Canada', '+1 613 555 0142', 13, 'Ines Kovac', '2023-11-27');
INSERT INTO customer VALUES (1034, 'Kelp Forest Outfitters', '401 Shore Drive', 'Monterra', 'CA', '93940', 'USA', '+1 831 555 0199', 7.25, 'Dev Raman', '2024-01-09');
INSERT INTO customer VALUES (1045, 'Saltmarsh Sports', '7 Dune Walk', 'Westerhaven', NULL, '1781 AB', 'Netherlands', '+31 20 555 0168', 21, 'Lotte Brand', '2024-04-21');
INSERT INTO customer VALUES (1056, 'Tidewater Gear', '19 Beacon Hill', 'Kilmore', NULL, 'KM4 2TR', 'United Kingdom', '+44 20 5550 0131', 20, 'Alan Rook', '2022-09-30');
INSERT INTO customer VALUES (1067, 'Lagoon Rentals', '5 Palm Row', 'Saint Anse', NULL, '97200', 'France', '+33 5 55 50 01 77', 20, 'Claire Morel', '2024-06-11');
INSERT INTO customer VALUES (1078, 'North Reef Dive Club', '220 Harbour Street', 'Cairnsford', 'QLD', '4870', 'Australia', '+61 7 5550 1904', 10, 'Sam Okoro', NULL);
-- A few hundred more customers, made up here from word lists so that the
-- grid page has something to page through.
WITH RECURSIVE
  n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299),
  adjective(k, word) AS (VALUES (0, 'Coral'), (1, 'Tidal'), (2, 'Reef'), (3, 'Lagoon'),
    (4, 'Kelp'), (5, 'Pelagic'), (6, 'Sandbar'), (7, 'Driftwood'), (8, 'Atoll'), (9, 'Seagrass'),
    (10, 'Breakwater'), (11, 'Mangrove'), (12, 'Saltwind')),
  noun(k, word) AS (VALUES (0, 'Divers'), (1, 'Outfitters'), (2, 'Charters'), (3, 'Supplies'),
    (4, 'Rentals'), (5, 'Sports'), (6, 'Gear'), (7, 'Expeditions'), (8, 'Dive Club'),
    (9, 'Boatworks'), (10, 'Traders')),
  place(k, city, country) AS (VALUES (0, 'Port Elm', 'Ostrelia'), (1, 'Coral Bay', 'Ostrelia'),
    (2, 'Fenwick', 'Canada'), (3, 'Monterra', 'USA'), (4, 'Westerhaven', 'Netherlands'),
    (5, 'Kilmore', 'United Kingdom'), (6, 'Saint Anse', 'France'), (7, 'Cairnsford', 'Australia'),
    (8, 'Valmora', 'Spain'), (9, 'Nordvik', 'Norway'), (10, 'Isla Brava', 'Chile')),
  first(k, name) AS (VALUES (0, 'Ada'), (1, 'Ben'), (2, 'Cleo'), (3, 'Dara'), (4, 'Emil'),
    (5, 'Freya'), (6, 'Gus'), (7, 'Hana'), (8, 'Ivo'), (9, 'Juno')),
  last(k, name) AS (VALUES (0, 'Marsh'), (1, 'Penn'), (2, 'Quarry'), (3, 'Rook'), (4, 'Sable'),
    (5, 'Thorne'), (6, 'Umber'), (7, 'Vale'), (8, 'Wren'))
INSERT INTO customer
SELECT 1100 + 3 * i,
       adjective.word || ' ' || noun.word || ' ' || (i / 143 + 1),
       (7 * i % 90 + 1) || ' Harbour Road',
       place.city,
       NULL,
       printf('%05d', 10000 + 37 * i % 89999),
       place.country,
       printf('+0 555 %04d', 17 * i % 10000),
       (i % 5) * 2.5,
       first.name || ' ' || last.name,
       CASE WHEN i % 9 = 0 THEN NULL ELSE date('2023-01-01', '+' || (7 * i % 700) || ' days') END
FROM n
JOIN adjective ON adjective.k = i % 13
JOIN noun ON noun.k = (i / 13) % 11
JOIN place ON place.k = (i * 5) % 11
JOIN first ON first.k = i % 10
JOIN last ON last.k = (i / 10) % 9;
CREATE INDEX ByCompany ON customer (Company);
CREATE INDEX ByCity ON customer (City, Company);
CREATE INDEX ByCountry ON customer (Country, City);
COMMIT;
