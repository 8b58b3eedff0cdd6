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
COMMIT;
